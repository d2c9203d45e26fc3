#pragma once
// Tables for runs that must end within seconds: short waves on both stage rows and the six
// enemy rows with the given strength, walkers and bosses apart.
#include <filesystem>
#include <fstream>

namespace ak::test {

struct QuickEnemy {
  float power, speed, health;
};

inline void WriteQuickTables(const std::filesystem::path& data, QuickEnemy walker, QuickEnemy boss) {
  std::filesystem::create_directories(data);
  std::ofstream(data / "Stage.json")
      << R"([{ "sLevel": 0, "sType": 0, "sAge": 0, "sWaveCount": 2, "sSpawnCount": 4, "sWaveDelay": 5.0, "sSpawnDelay": 0.6 },
             { "sLevel": 0, "sType": 1, "sAge": 0, "sWaveCount": 2, "sSpawnCount": 4, "sWaveDelay": 5.0, "sSpawnDelay": 0.6 }])";
  std::ofstream enemies(data / "Enemy.json");
  enemies << "[";
  const char* names[] = {"Raider", "Runner", "Brute", "Mammoth", "Colossus", "Knight"};
  for (int i = 0; i < 6; ++i) {
    const QuickEnemy& e = i < 3 ? walker : boss;
    enemies << (i ? "," : "") << R"({ "eName": ")" << names[i] << R"(", "eType": ")"
            << (i < 3 ? "Normal" : "Boss") << R"(", "eEXP": 10, "eScore": 10, "eLevel": 0, "ePower": )"
            << e.power << R"(, "eSpeed": )" << e.speed << R"(, "eDelay": 1.0, "eHealth": )" << e.health
            << "}";
  }
  enemies << "]";
}

}  // namespace ak::test
