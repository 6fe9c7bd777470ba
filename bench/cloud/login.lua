-- wrk script: POST /api/v1/login with the benchmark account's credentials
-- (BENCH_EMAIL and BENCH_PASSWORD from the environment).
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json"
wrk.headers["X-Device-Id"] = "KLV-BENCH0001"
wrk.body = string.format('{"email":"%s","password":"%s","device_name":"Client App","device_id":"KLV-BENCH0001"}',
  os.getenv("BENCH_EMAIL"), os.getenv("BENCH_PASSWORD"))

local failures = 0
response = function(status)
  if status ~= 200 then failures = failures + 1 end
end
done = function()
  if failures > 0 then io.stderr:write("login answers other than 200: " .. failures .. "\n") end
end
