-- One known user signing in over and over: the cheapest script, a read of one row.
wrk.method = "POST"
wrk.body = "GameCode=1&UserId=UTest"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
