-- A known user asking for a run over and over: a read of one row, a seed and a MAC.
wrk.method = "POST"
wrk.body = "GameCode=1&UserId=UTest&Platform=desktop&Character=2"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
