-- wrk script of the load soak: a mix of 50 % POST /new-score (each a new run from the thread's own
-- file of precomputed bodies, CORRE_LOAD_BODIES<n>.txt), 40 % GET /top-scores (a quarter of them
-- with ?around=) and 10 % GET /check-version. A thread that uses up its bodies starts them again: those
-- are resends, which the service answers 200 and does not store twice; done() says how many.
local prefix = os.getenv("CORRE_LOAD_BODIES")
local threads = {}
local next_thread = 1

function setup(thread)
  thread:set("index", next_thread)
  next_thread = next_thread + 1
  table.insert(threads, thread)
end

function init()
  bodies = {}
  for line in io.lines(prefix .. index .. ".txt") do
    bodies[#bodies + 1] = line
  end
  counter = 0
  posted = 0
  resent = 0
  statuses = {}
  json_headers = { ["Content-Type"] = "application/json" }
end

function request()
  counter = counter + 1
  local slot = counter % 10
  if slot < 5 then
    posted = posted + 1
    if posted > #bodies then resent = resent + 1 end
    local body = bodies[(posted - 1) % #bodies + 1]
    return wrk.format("POST", "/new-score", json_headers, body)
  elseif slot < 9 then
    if slot == 8 and posted > 1000 then
      -- around a player whose run this thread posted long enough ago to be stored
      local name = bodies[(posted - 1000) % #bodies + 1]:match('"name" : "@([^"]*)"')
      return wrk.format("GET", "/top-scores?around=%40" .. name)
    end
    return wrk.format("GET", "/top-scores")
  end
  return wrk.format("GET", "/check-version?version=1.0.0")
end

function response(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
end

function done(summary, latency, requests)
  local posted_all, resent_all = 0, 0
  local by_status = {}
  for _, t in ipairs(threads) do
    posted_all = posted_all + t:get("posted")
    resent_all = resent_all + t:get("resent")
    for status, n in pairs(t:get("statuses")) do
      by_status[status] = (by_status[status] or 0) + n
    end
  end
  io.write(string.format("posted %d (of which resends %d)\n", posted_all, resent_all))
  for status, n in pairs(by_status) do
    io.write(string.format("status %d: %d\n", status, n))
  end
  io.write(string.format("latency p50 %.2f ms p90 %.2f ms p99 %.2f ms max %.2f ms\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000,
    latency.max / 1000))
  io.write(string.format("requests %d, socket errors connect %d read %d write %d timeout %d, non-2xx %d\n",
    summary.requests, summary.errors.connect, summary.errors.read, summary.errors.write,
    summary.errors.timeout, summary.errors.status))
end
