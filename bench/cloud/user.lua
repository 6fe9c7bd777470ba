-- wrk script: GET /api/v1/user with the bearer token in BENCH_TOKEN.
wrk.method = "GET"
wrk.headers["Accept"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BENCH_TOKEN")
