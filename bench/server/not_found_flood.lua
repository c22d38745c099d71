-- wrk script: a flood of the cheapest request there is (404, no password check, no database), as
-- the reference for what any flood of requests costs the reads beside it.
wrk.method = "GET"
wrk.path = "/nowhere"
