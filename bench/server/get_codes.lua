-- wrk script: GET /codes with the reader's access token from the environment, and, when set,
-- If-None-Match (KEYFINCH_IF_NONE_MATCH) and Accept-Encoding (KEYFINCH_ACCEPT_ENCODING).
wrk.headers["Authorization"] = os.getenv("KEYFINCH_TOKEN")
local etag = os.getenv("KEYFINCH_IF_NONE_MATCH")
if etag and etag ~= "" then wrk.headers["If-None-Match"] = etag end
local encoding = os.getenv("KEYFINCH_ACCEPT_ENCODING")
if encoding and encoding ~= "" then wrk.headers["Accept-Encoding"] = encoding end
