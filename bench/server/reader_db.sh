# Sourced by the benchmark scripts: a SQLite database with the shared reader account (password
# "reader-password") and 100 codes that never expire.
#   reader_db SERVER_BIN DATABASE PASSWORD_COST SCRATCH_DIR
reader_db() {
  local bin="$1" database="$2" cost="$3" scratch="$4"
  KEYFINCH_PASSWORD=reader-password "$bin" account add reader --role reader --password-cost "$cost" \
    --database "$database" >/dev/null
  {
    echo "["
    for i in $(seq 1 100); do
      sep=","; [ "$i" -eq 100 ] && sep=""
      printf '{"code":"B%04d-AAAAA-BBBBB-CCCCC-DDDDD","reward":"3 Golden Keys","platform":"Universal","game":"Borderlands 3","discovery":"05/03/2021 17:00:00","expiry":"never"}%s\n' "$i" "$sep"
    done
    echo "]"
  } > "$scratch/codes.json"
  "$bin" codes import "$scratch/codes.json" --database "$database" >/dev/null
}
