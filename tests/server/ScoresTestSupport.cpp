/*
 * Gives each PostgresDatabase object its own database on the test server: the constructor creates
 * it and the destructor drops it. Both go through adminExec, which opens a connection for one
 * statement, and withDatabase turns the server's address into that of the new database.
 */
#include "ScoresTestSupport.h"

#include <libpq-fe.h>

namespace scores_test {

namespace {

void adminExec(const std::string& sql) {
    PGconn* c = PQconnectdb(postgresUrl());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("cannot reach the test server: " + message);
    }
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // Copied before PQclear, which frees the result's text.
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(sql + ": " + message);
}

// The server's address with another database name: "postgresql://host/db?query".
std::string withDatabase(const std::string& url, const std::string& name) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme + 3);
    const auto query = url.find('?', scheme + 3);
    const std::string head = url.substr(0, std::min(slash, query));
    const std::string tail = query == std::string::npos ? "" : url.substr(query);
    return head + "/" + name + tail;
}

}  // namespace

PostgresDatabase::PostgresDatabase() {
    static std::atomic<int> counter{0};
    std::random_device random;
    name_ = "corre_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
            std::to_string(random() % 100000);
    adminExec("CREATE DATABASE " + name_);
    url_ = withDatabase(postgresUrl(), name_);
}

PostgresDatabase::~PostgresDatabase() {
    try {
        // FORCE ends sessions still open on the database, which would otherwise block the drop.
        adminExec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

}  // namespace scores_test
