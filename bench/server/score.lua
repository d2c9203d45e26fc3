-- Score uploads from the signed-in players with random scores: every answer waits for a durable commit.
-- Each player writes with the account key its login brought (sign_in.py, AK_BENCH_KEYS).
local keys = dofile(os.getenv("AK_BENCH_KEYS"))
local players = #keys
math.randomseed(os.time())
request = function()
  local n = math.random(1, players)
  local body = "GameCode=1&UserId=bench" .. n .. "&GameScore=" .. math.random(0, 1000000) .. "&GameWave=99"
  return wrk.format("POST", "/ScoreUpdate.php",
                    {["Content-Type"] = "application/x-www-form-urlencoded", ["X-AgeKeeper-Key"] = keys[n]}, body)
end
