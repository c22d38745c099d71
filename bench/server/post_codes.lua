-- wrk script: every request adds one code through POST /codes (a durable write).
-- The admin's access token comes from the environment, never from the command line.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = os.getenv("KEYFINCH_TOKEN")
wrk.body = '{"code":"BENCH-WRITE-DURAB-LECOD-EXXXX","reward":"3 Golden Keys","platform":"Universal",' ..
           '"game":"Borderlands 3","discovery":"now","expiry":"never"}'
