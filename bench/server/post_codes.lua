-- wrk script: every request adds one new code through POST /codes (a durable write). Code texts
-- are unique (the same text again would be answered from the stored record), so each request
-- sends its own: the wrk thread's number, a counter, and the run's start time (so that a second
-- run against the same database sends new texts too).
-- The admin's access token comes from the environment, never from the command line.
local threads = 0
function setup(thread)
  thread:set("thread_number", threads)
  threads = threads + 1
end

local sent = 0
local run = os.time() % 100000
function request()
  sent = sent + 1
  local code = string.format("T%04d-%05d-%05d-LECOD-EXXXX", (thread_number or 0) % 10000, sent % 100000, run)
  local body = '{"code":"' .. code .. '","reward":"3 Golden Keys","platform":"Universal",' ..
               '"game":"Borderlands 3","discovery":"now","expiry":"never"}'
  return wrk.format("POST", nil, {["Content-Type"] = "application/json",
                                  ["Authorization"] = os.getenv("KEYFINCH_TOKEN")}, body)
end
