-- wrk script: GET /codes with the reader's access token from the environment.
wrk.headers["Authorization"] = os.getenv("KEYFINCH_TOKEN")
