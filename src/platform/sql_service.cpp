#include "platform/sql_service.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge/plugin_args.h"
#include "db/migrations.h"
#include "db/migrator.h"
#include "db/query.h"
#include "db/sqlite.h"
#include "base/os_error.h"
#include "base/startup_trace.h"

namespace hl::platform {

using bridge::Kind;
using bridge::Outcome;
using bridge::text_arg;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One connection per database, used by one request at a time.
//
// Why not a pool: SQLite admits one writer at a time anyway, so a pool could
// only run reads beside a write, and the page's reads are small (at most 500
// rows). Pooled connections would contend for the write lock with each other
// (busy waits, SQLITE_BUSY) and give connection state (PRAGMA, BEGIN,
// temporary tables) a meaning per connection that the page cannot see. One connection has none
// of that, and each request holds it only for the time of its own statements.
struct Database {
    std::mutex in_use;
    db::Connection connection;
};

class SqlService {
public:
    explicit SqlService(fs::path dir) : dir_(std::move(dir)) {}

    // Opens `id` on a thread of its own; load and get wait for it.
    void preload(const std::string& id) {
        std::lock_guard lock(mutex_);
        preload_id_ = id;
        preloading_ = std::async(std::launch::async, [this, id] { return open(id); }).share();
    }

    // Waits for the preload, if one runs, and throws its failure.
    void wait_for_preload() {
        std::shared_future<std::shared_ptr<Database>> pending;
        {
            std::lock_guard lock(mutex_);
            if (!preloading_.valid()) return;
            pending = preloading_;
        }
        auto database = pending.get();
        std::lock_guard lock(mutex_);
        if (preloading_.valid()) {
            open_.emplace(preload_id_, std::move(database));
            preloading_ = {};
        }
    }

    // Opens the database unless it is open already; repeated loads answer the
    // same identifier and share the connection.
    std::string load(const std::string& id) {
        wait_for_preload();
        std::lock_guard lock(mutex_);
        if (!open_.count(id)) open_[id] = open(id);
        return id;
    }

    std::shared_ptr<Database> get(const std::string& id) {
        wait_for_preload();
        std::lock_guard lock(mutex_);
        auto it = open_.find(id);
        if (it == open_.end()) throw std::runtime_error("database " + id + " not loaded");
        return it->second;
    }

    // Forgets one database (or all of them). A request already running keeps
    // its connection until it finishes; later requests need a new load, which
    // reopens the file (and checks the migrations again).
    void close(const std::optional<std::string>& id) {
        wait_for_preload();
        std::lock_guard lock(mutex_);
        if (!id) {
            open_.clear();
            return;
        }
        if (!open_.erase(*id)) throw std::runtime_error("database " + *id + " not loaded");
    }

private:
    std::shared_ptr<Database> open(const std::string& id) {
        static constexpr std::string_view kScheme = "sqlite:";
        if (id.compare(0, kScheme.size(), kScheme) != 0)
            throw std::runtime_error("invalid database identifier `" + id + "`: expected sqlite:<file name>");
        std::string name = id.substr(kScheme.size());
        // The page names a file in D and nothing else: no directories, no
        // way up and out of D.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            throw std::runtime_error("invalid database identifier `" + id +
                                     "`: the name must be a file name in the application data directory");
        std::error_code ec;
        fs::create_directories(dir_, ec);
        if (ec) throw std::runtime_error("cannot create " + dir_.string() + ": " + base::os_error_text(ec));

        auto database = std::make_shared<Database>();
        if (id == kMainDatabase) base::startup_mark("db_open");
        database->connection = db::open_connection(dir_ / name);
        if (id == kMainDatabase) {
            db::apply_migrations(database->connection.get(), db::houndlog_migrations());
            base::startup_mark("db_ready");
        }
        return database;
    }

    fs::path dir_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Database>> open_;
    std::string preload_id_;
    std::shared_future<std::shared_ptr<Database>> preloading_;  // valid until merged into open_
};

// Checked by the argument tables below: absent or null means no values.
const json& values_arg(const json& args) {
    static const json none = json::array();
    auto it = args.find("values");
    return it == args.end() || it->is_null() ? none : *it;
}

}  // namespace

void register_sql_service(bridge::PluginRegistry& registry, const ServiceContext& context) {
    register_sql_service_in_background(registry, context)();
}

std::function<void()> register_sql_service_in_background(bridge::PluginRegistry& registry,
                                                         const ServiceContext& context) {
    auto service = std::make_shared<SqlService>(context.data_dir);
    // Opened and migrated before the page is shown: a failure stops start-up
    // with the migrator's or SQLite's own description.
    service->preload(kMainDatabase);

    using bridge::PluginArgType;
    const bridge::PluginArgs db_arg{{"db", PluginArgType::Text}};
    const bridge::PluginArgs statement_args{
        {"db", PluginArgType::Text}, {"query", PluginArgType::Text}, {"values", PluginArgType::Array, false}};

    registry.add("sql", "load", Kind::Async, db_arg, [service](const json& args) {
        return Outcome::value(service->load(text_arg(args, "db")));
    });
    registry.add("sql", "execute", Kind::Async, statement_args, [service](const json& args) {
        auto database = service->get(text_arg(args, "db"));
        const auto& query = text_arg(args, "query");
        std::lock_guard lock(database->in_use);
        auto r = db::execute(database->connection.get(), query, values_arg(args));
        return Outcome::value(json::array({r.rows_affected, r.last_insert_id}));
    });
    registry.add("sql", "select", Kind::Async, statement_args, [service](const json& args) {
        base::startup_mark_once("first_query");
        auto database = service->get(text_arg(args, "db"));
        const auto& query = text_arg(args, "query");
        nlohmann::ordered_json rows;
        {
            std::lock_guard lock(database->in_use);
            rows = db::select(database->connection.get(), query, values_arg(args));
        }
        // TEXT need not be valid UTF-8; replace bad bytes rather than fail the read.
        auto answer = Outcome::json_text(rows.dump(-1, ' ', false, json::error_handler_t::replace));
        base::startup_mark_once("first_query_done");
        return answer;
    });
    // Without `db`, every database is closed.
    registry.add("sql", "close", Kind::Async, {{"db", PluginArgType::Text, false}}, [service](const json& args) {
        auto it = args.find("db");
        if (it == args.end() || it->is_null()) service->close(std::nullopt);
        else service->close(it->get<std::string>());
        return Outcome::null();
    });
    return [service] { service->wait_for_preload(); };
}

}  // namespace hl::platform
