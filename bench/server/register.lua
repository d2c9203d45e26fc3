-- Signs in bench1..bench1000 so the upload run finds them registered.
local n = 0
request = function()
  n = n + 1
  local body = "GameCode=1&UserId=bench" .. ((n % 1000) + 1)
  return wrk.format("POST", "/LoginCheck.php", {["Content-Type"] = "application/x-www-form-urlencoded"}, body)
end
