-- wrk script: POST /new-score with a new run every time. Each wrk thread plays as its own name
-- (given with its game id in scores-players.lua, which bench/scores-http.sh writes); the start
-- time moves one second a request, so no two requests carry the same run.
local players = dofile(os.getenv("CORRE_BENCH_PLAYERS"))
local base = tonumber(os.getenv("CORRE_BENCH_TIME_BASE") or "1700000000")
local next_thread = 1

function setup(thread)
  thread:set("index", next_thread)
  next_thread = next_thread + 1
end

function init()
  player = players[index]
  counter = 0
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
end

function request()
  counter = counter + 1
  local start = os.date("!%Y-%m-%dT%H:%M:%S", base + counter)
  local body = '{ "score" : "' .. player.score .. '",  "name" : "' .. player.name ..
    '","game_started_at" : "' .. start .. '","game_ended_at" : "2030-01-01T00:00:00","game_id" : "' ..
    player.id .. '","auth" : "pendiente no implementanda en el backend" }'
  return wrk.format(nil, "/new-score", nil, body)
end

local failures = 0
function response(status, headers, body)
  if status ~= 200 then failures = failures + 1 end
end

function done(summary, latency, requests)
  io.write(string.format("non-200 answers: %d\n", summary.errors.status))
end
