// The web page of the board: the top rows as a small HTML page in Spanish, with each player's
// picture, the verified mark and the service's message; every text from players is escaped.
#include "RunAddress.h"
#include "ScoreService.h"
#include "ServiceText.h"

namespace scores {

using namespace detail;

namespace {

// A row's links to its kept log: the file, and the game's own address that opens it on the watch
// screen (the game fetches it from its configured service).
std::string runLinks(const std::optional<KeptRunLogRef>& log) {
    if (!log) return "";
    const std::string key = runAddressKey(log->key.gameId, log->key.startedAt, log->key.endedAt);
    const std::string file = htmlEscape(std::string(kRunsPath) + key);
    return "<span class=\"run\"><a href=\"" + file + "\" download=\"" + htmlEscape(key) +
           ".crun\">Descargar</a><a href=\"" +
           htmlEscape(std::string(kWatchScheme) + std::string(kRunsPath) + key) +
           "\">Ver en el juego</a></span>";
}

}  // namespace

Response ScoreService::page(const Target& target) {
    Period period = Period::All;
    if (const std::string* text = target.param("period")) {
        const auto parsed = parsePeriod(*text);
        if (!parsed) return {400, kText, "period takes the value day, week, month or all\n", {}};
        period = *parsed;
    }
    const auto rows = boardTop(kBoardRows, period);
    const auto logs = keptLogsOf(rows);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Mejores puntuaciones</title>\n<style>\n"
        // Chinese, Japanese and Korean handles need a CJK family on systems whose sans-serif has none.
        "body{font-family:sans-serif,\"Noto Sans CJK JP\",\"Noto Sans CJK SC\",\"Noto Sans CJK KR\","
        "\"Source Han Sans\",\"Hiragino Sans\",\"Microsoft YaHei\",\"Malgun Gothic\";margin:0;"
        "background:#f4f1ea;color:#222}\n"
        "main{max-width:40rem;margin:0 auto;padding:1rem}\n"
        "h1{font-size:1.6rem;margin:.5rem 0}\n"
        "p.msg{font-size:1.1rem;margin:.5rem 0 1rem}\n"
        "ol{list-style:none;padding:0;margin:0}\n"
        "li{display:flex;align-items:center;gap:.75rem;background:#fff;border-radius:.5rem;"
        "padding:.5rem .75rem;margin:.4rem 0;border-left:6px solid transparent;box-shadow:0 1px 2px "
        "rgba(0,0,0,.15)}\n"
        ".pos{flex:none;min-width:2.2rem;font-weight:bold;font-size:1.2rem;text-align:right}\n"
        "li img{width:48px;height:48px;border-radius:.4rem;flex:none}\n"
        ".name{flex:1;overflow-wrap:anywhere}\n"
        ".score{flex:none;font-weight:bold;font-variant-numeric:tabular-nums}\n"
        ".ok{flex:none;color:#1a7f37;font-weight:bold}\n"
        "nav{display:flex;gap:.5rem;flex-wrap:wrap;margin:.5rem 0 1rem}\n"
        "nav a{padding:.3rem .7rem;border-radius:1rem;background:#fff;color:#222;text-decoration:none;"
        "box-shadow:0 1px 2px rgba(0,0,0,.15)}\n"
        "nav a[aria-current]{background:#222;color:#fff}\n"
        ".run{flex:none;font-size:.9rem}.run a{margin-left:.4rem}\n"
        "li.r1{border-left:6px solid #d4af37}li.r2{border-left:6px solid #a8a9ad}li.r3{border-left:6px solid "
        "#cd7f32}\n"
        "</style>\n</head>\n<body>\n<main>\n<h1>Mejores puntuaciones</h1>\n";
    if (!config_.message.empty()) html += "<p class=\"msg\">" + htmlEscape(config_.message) + "</p>\n";
    // The four boards: of all time and of the runs of this day, week and month.
    struct Tab {
        Period period;
        const char* label;
    };
    html += "<nav>";
    for (const Tab& tab : {Tab{Period::All, "Siempre"}, Tab{Period::Day, "Hoy"},
                           Tab{Period::Week, "Esta semana"}, Tab{Period::Month, "Este mes"}})
        html += std::string("<a href=\"?period=") + periodName(tab.period) + "\"" +
                (tab.period == period ? " aria-current=\"page\"" : "") + ">" + tab.label + "</a>";
    html += "</nav>\n";
    if (rows.empty()) {
        html += "<p class=\"empty\">Todavía no hay puntuaciones. ¡Juega la primera partida!</p>\n";
    } else {
        html += "<ol>\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const BoardRow& row = rows[i];
            const std::string shown = displayName(row.name);
            const std::string rank = std::to_string(row.ranking);
            html +=
                "<li class=\"r" + rank + "\"><span class=\"pos\">" + rank + ".</span><img src=\"avatars/" +
                htmlEscape(percentEncode(shown)) + ".png\" alt=\"Imagen de @" + htmlEscape(shown) +
                "\" width=\"48\" height=\"48\"><span class=\"name\">@" + htmlEscape(shown) + "</span>" +
                (row.verified ? "<span class=\"ok\" title=\"Partida verificada\">✔ verificada</span>" : "") +
                "<span class=\"score\">" + std::to_string(row.score) + " puntos</span>" + runLinks(logs[i]) +
                "</li>\n";
        }
        html += "</ol>\n";
    }
    html += "</main>\n</body>\n</html>\n";
    return {200, "text/html; charset=utf-8", std::move(html), {}};
}

}  // namespace scores
