-- Score uploads from 1000 players with random scores: every answer waits for a durable commit.
-- Each player writes with the account key its login brought (sign_in.py, AK_BENCH_KEYS).
local keys = dofile(os.getenv("AK_BENCH_KEYS"))
math.randomseed(os.time())
request = function()
  local n = math.random(1, 1000)
  local body = "GameCode=1&UserId=bench" .. n .. "&GameScore=" .. math.random(0, 1000000) .. "&GameWave=99"
  return wrk.format("POST", "/ScoreUpdate.php",
                    {["Content-Type"] = "application/x-www-form-urlencoded", ["X-AgeKeeper-Key"] = keys[n]}, body)
end
