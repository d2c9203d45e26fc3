-- Score uploads from 1000 players with random scores: every answer waits for a durable commit.
math.randomseed(os.time())
request = function()
  local body = "GameCode=1&UserId=bench" .. math.random(1, 1000) .. "&GameScore=" .. math.random(0, 1000000) ..
                   "&GameWave=99"
  return wrk.format("POST", "/ScoreUpdate.php", {["Content-Type"] = "application/x-www-form-urlencoded"}, body)
end
