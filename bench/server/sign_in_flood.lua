-- wrk script: a flood of failed sign-ins, each under a user name of its own, so that no limit per
-- account and address pair stops it and every request costs the server a password check.
math.randomseed(os.time())
request = function()
  local body = string.format('{"username":"flood-%d","password":"not-the-password"}', math.random(1, 1000000000))
  return wrk.format("POST", "/sessions", { ["Content-Type"] = "application/json" }, body)
end
