/*
 * Drives audio sources and the audio system against real SDL_mixer playback, using short WAV files
 * written to a temporary directory. A source hands its clip to the system, which finds it by path
 * without extension, caches it, and plays it either as an effect on a mixer channel or as the
 * single music stream. Volumes are read back from the mixer itself, so the tests see what is
 * really applied. Playback runs in real time, so a clip's end is waited for and not reached by
 * stepping frames, while settings and destruction take effect through Step.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "tests/platform/audio/wav_writer.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

class AudioTest : public test::TestEngine {
 protected:
  AudioTest() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The process id keeps test processes running side by side out of each other's files.
    root = std::filesystem::temp_directory_path() / ("ak_audio_" + std::to_string(::getpid()));
    // Two seconds is long enough for a clip to be still sounding while a test makes its checks;
    // the 0.03 s blip is there for the tests that need a clip to end.
    test::WriteWav(root / "Audio/Music.wav", 2.0);
    test::WriteWav(root / "Audio/Theme.wav", 2.0);
    test::WriteWav(root / "Audio/Click.wav", 2.0);
    test::WriteWav(root / "Audio/Blip.wav", 0.03);
    // The name and extension are right but the content is not, so this clip is found and then
    // fails in the decoder, unlike one that does not exist.
    std::ofstream(root / "Audio/Broken.wav") << "this is no sound";
    engine.resources().SetRoot(root);
  }
  ~AudioTest() override { std::filesystem::remove_all(root); }

  // Each call makes a new object, so two sources in one test share nothing but the audio system.
  // The music flag chooses the music stream over an effect channel.
  Ref<AudioSource> Source(const std::string& clip, bool music = false) {
    auto s = engine.CreateObject("Speaker")->AddComponent<AudioSource>();
    s->SetClip(clip);
    s->SetMusic(music);
    return s;
  }
  // The device plays in real time even when nothing is heard; waits for a short clip to end.
  static bool WaitUntil(const std::function<bool()>& done) {
    // Polls for about two seconds at most, 200 waits of 10 ms. The condition is asked once more at
    // the end, so running out of time returns false and does not hang the test.
    for (int i = 0; i < 200 && !done(); ++i) SDL_Delay(10);
    return done();
  }

  std::filesystem::path root;
  AudioSystem& audio = engine.AddSystem<AudioSystem>(engine, true);
};

TEST_F(AudioTest, TheDummyDeviceOpensHeadless) {
  EXPECT_TRUE(audio.DeviceOpen());
  EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
}

// A window on a machine whose sound driver has no device behind it: one line, then the
// game plays on silently with every clip loaded as usual.
TEST(AudioDevice, ADriverWithoutADeviceFallsBackToSilence) {
  Engine engine;
  engine.log().SetStderr(false);
  engine.log().SetCapture(true);
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "ak-no-such-device", 1);
  auto root = std::filesystem::temp_directory_path() / ("ak_audio_none_" + std::to_string(::getpid()));
  test::WriteWav(root / "Audio/Click.wav", 0.5);
  engine.resources().SetRoot(root);
  {
    AudioSystem& audio = engine.AddSystem<AudioSystem>(engine, false);
    // The device still counts as open after the fallback, so later code takes the same path as
    // with sound and clips load as usual.
    EXPECT_TRUE(audio.DeviceOpen());
    EXPECT_TRUE(audio.Preload("Audio/Click", false));
  }
  // The environment belongs to the whole process, so the device name would otherwise leak into
  // tests that run later.
  unsetenv("AUDIODEV");
  std::filesystem::remove_all(root);
  int errors = 0;
  for (const auto& line : engine.log().Lines()) errors += line.level == LogLevel::kError;
  EXPECT_LE(errors, 1) << "at most the line that says the sound is off";
}

TEST_F(AudioTest, PlayStopAndReplay) {
  auto s = Source("Audio/Click");
  EXPECT_FALSE(s->IsPlaying());
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  s->Play();
  s->Play();  // from the start again, still one main clip
  EXPECT_TRUE(s->IsPlaying());
  // Three plays of the same path load one clip; the cache goes by path and not by play.
  EXPECT_EQ(audio.CachedClipCount(), 1u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AudioTest, ALoopingClipOutlivesItsLength) {
  auto once = Source("Audio/Blip");
  auto looping = Source("Audio/Blip");
  looping->SetLoop(true);
  once->Play();
  looping->Play();
  // The one that plays once serves as the clock: when it has ended, the looping one has passed its
  // length too.
  ASSERT_TRUE(WaitUntil([&] { return !once->IsPlaying(); }));
  SDL_Delay(60);  // two lengths more
  EXPECT_TRUE(looping->IsPlaying());
}

TEST_F(AudioTest, OneShotsLeaveTheMainClipPlaying) {
  auto s = Source("Audio/Music", true);
  s->SetLoop(true);
  s->Play();
  s->PlayOneShot("Audio/Click", 0.5f);
  s->PlayOneShot("Audio/Click");
  EXPECT_TRUE(s->IsPlaying());
  // Both clicks last two seconds and overlap, so they are counted separately although they share a
  // clip.
  EXPECT_EQ(s->OneShotsPlaying(), 2);
  s->PlayOneShot("Audio/Blip");
  ASSERT_TRUE(WaitUntil([&] { return s->OneShotsPlaying() == 2; }));  // the blip ended by itself
  // Stop ends the one-shots together with the main clip.
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(s->OneShotsPlaying(), 0);
}

TEST_F(AudioTest, OneMusicAtATime) {
  auto title = Source("Audio/Music", true);
  auto stage = Source("Audio/Theme", true);
  title->Play();
  // SDL_mixer has a single music stream, so starting the stage's music takes it from the title.
  // The title's source must notice the loss, or its later Stop would cut off music that is not its
  // own.
  EXPECT_TRUE(Mix_PlayingMusic());
  stage->Play();
  EXPECT_FALSE(title->IsPlaying());
  EXPECT_TRUE(stage->IsPlaying());
  title->Stop();  // no longer its music: the stage's plays on
  EXPECT_TRUE(stage->IsPlaying());
}

TEST_F(AudioTest, MissingAndUnreadableClipsAreOneErrorLineEach) {
  auto missing = Source("Audio/Nothing");
  missing->Play();
  missing->Play();
  missing->PlayOneShot("Audio/Broken");
  missing->PlayOneShot("Audio/Broken");
  EXPECT_FALSE(missing->IsPlaying());
  EXPECT_EQ(missing->OneShotsPlaying(), 0);
  auto errors = Errors();
  // Four failed plays give two lines: a path that failed is reported the first time only.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "audio clip Audio/Nothing: not found (.ogg or .wav)");
  // Only the start is compared, because the rest of the line is the reason given by the decoder.
  EXPECT_TRUE(errors[1].starts_with("audio clip Audio/Broken: " + (root / "Audio/Broken.wav").string() +
                                    " cannot be decoded: "))
      << errors[1];
  auto fine = Source("Audio/Click");
  fine->Play();
  EXPECT_TRUE(fine->IsPlaying());
}

TEST_F(AudioTest, PreloadReadiesClipsOnceByPath) {
  EXPECT_TRUE(audio.Preload("Audio/Click"));
  EXPECT_TRUE(audio.Preload("Audio/Music", true));
  EXPECT_TRUE(audio.Preload("Audio/Click"));
  EXPECT_EQ(audio.CachedClipCount(), 2u);
  EXPECT_FALSE(audio.Preload("Audio/Nothing"));
  EXPECT_FALSE(audio.Preload("Audio/Broken"));
  EXPECT_FALSE(audio.Preload("../Audio/Click"));
  // The missing clip, the broken one and the path climbing out of the root each add a line; the
  // repeated click adds neither a line nor a cache entry.
  EXPECT_EQ(Errors().size(), 3u);
}

TEST_F(AudioTest, VolumesMultiplySourceKindAndMaster) {
  engine.settings().Set("volume_master", "0.5");
  engine.settings().Set("volume_effects", "0.5");
  engine.settings().Set("volume_music", "0.25");
  // Changed settings reach the mixer on the next frame, so each change is followed by a Step.
  Step();
  auto effect = audio.PlayEffect("Audio/Click", 0.8f, false);
  auto music = audio.PlayMusic("Audio/Music", 1.0f, true);
  // Passing -1 asks the mixer for the volume without changing it. The product 0.2 of 128 is 25.6,
  // rounded to 26; with effects at full it is 0.4 of 128, or 51.2, giving 51.
  EXPECT_EQ(Mix_Volume(effect.channel, -1), 26);  // 0.8 * 0.5 * 0.5 of 128
  EXPECT_EQ(Mix_VolumeMusic(-1), 16);             // 1 * 0.25 * 0.5
  engine.settings().Set("volume_effects", "1");
  Step();
  EXPECT_EQ(Mix_Volume(effect.channel, -1), 51);
  audio.SetVolume(music, 0.5f);
  EXPECT_EQ(Mix_VolumeMusic(-1), 8);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AudioTest, ABadVolumeSettingIsReportedOnceAndPlaysFull) {
  engine.settings().Set("volume_master", "loud");
  // Three frames read the same bad value, yet one line is expected.
  Step(3);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"setting volume_master: \"loud\" is not a volume in 0..1"}));
  EXPECT_EQ(audio.MasterVolume(), 1);
}

TEST_F(AudioTest, SourceVolumeFollowsWhilePlaying) {
  auto s = Source("Audio/Music", true);
  s->Play();
  s->SetVolume(0.5f);
  EXPECT_EQ(Mix_VolumeMusic(-1), 64);
  s->SetVolume(7);  // clamped
  EXPECT_EQ(s->Volume(), 1);
  EXPECT_EQ(Mix_VolumeMusic(-1), 128);
}

TEST_F(AudioTest, DestroyingTheSourceSilencesIt) {
  auto s = Source("Audio/Click");
  s->Play();
  // Played directly through the system, this voice has no source, so destroying the speaker must
  // leave it alone.
  auto voice = audio.PlayEffect("Audio/Click", 1, false);  // another sound carries on
  engine.Destroy(s->Object());
  // Destruction happens at the end of the frame, and the clip falls silent with it.
  Step();
  EXPECT_EQ(Mix_Playing(-1), 1);
  EXPECT_TRUE(audio.IsPlaying(voice));
}

}  // namespace
}  // namespace ak
