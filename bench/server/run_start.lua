-- A known user asking for a run over and over: a read of one row, the account key's hash, a
-- seed and a MAC. The key is the one the user's login brought (bench/server/run sets it).
wrk.method = "POST"
wrk.body = "GameCode=1&UserId=UTest&Platform=desktop&Character=2"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["X-AgeKeeper-Key"] = os.getenv("AK_BENCH_RUN_START_KEY")
