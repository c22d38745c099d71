-- wrk script: requests for the public feed, each with a query no other request has, as an
-- anonymous flood would send them; with "If-None-Match: *", so that the server does everything a
-- full reply needs but send the body (304). KEYFINCH_FEED_FLOOD picks the kind: "ignored" (a parameter
-- the feeds ignore, ?x=N), "filters" (a valid filter that matches no code, ?game=...N&live=1), or
-- "notfound" (a path that does not exist: the reference, what any flood costs).
local kind = os.getenv("KEYFINCH_FEED_FLOOD") or "ignored"
local counter = 0
local thread_id = 0
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("thread_id", threads)
end

function request()
  counter = counter + 1
  local n = thread_id * 100000000 + counter
  local path
  if kind == "notfound" then
    path = "/nowhere?x=" .. n
  elseif kind == "filters" then
    path = "/feed.json?live=1&game=Borderlands%20" .. n
  else
    path = "/feed.json?x=" .. n
  end
  return wrk.format("GET", path, { ["If-None-Match"] = "*" })
end
