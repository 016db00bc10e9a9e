// The migration: idempotent, and run once when several servers start on one empty database at once.
#include "tests/server/ServerFixture.h"

#include "server/Schema.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Starts four threads that stand for four servers and lets them migrate one database built without
// a schema at the same moment. Each thread opens its own connection, asks for a migration if one
// is due, then migrates again regardless. Atomic counters carry the outcome to the test's thread,
// which reads them after the joins.
class SchemaTest : public testing::TestWithParam<Backend> {};

TEST_P(SchemaTest, ConcurrentStartsOnAnEmptyDatabaseMigrateItOnce)
{
    if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "QX_PG_CONN is not set";
    TestDatabase db(GetParam(), std::nullopt);
    ASSERT_FALSE(schema::isCurrent(db.owner()));

    std::atomic<int> failures{0}, migrations{0};
    std::vector<std::thread> servers;
    for (int i = 0; i < 4; ++i)
        servers.emplace_back([&] {
            try {
                SqlConnection connection(DatabaseTarget::parse(db.target()), ConnectionRole::Owner, true);
                if (schema::migrateIfOutdated(connection)) ++migrations;
                schema::migrate(connection);  // an explicit migration runs again, harmlessly
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would end the whole test program, so it
                // is counted and reported here instead.
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    for (std::thread& t : servers) t.join();
    EXPECT_EQ(failures.load(), 0);
    // The other three threads must get false: they waited or found the schema current.
    EXPECT_EQ(migrations.load(), 1);
    EXPECT_TRUE(schema::isCurrent(db.owner()));
    EXPECT_EQ(db.count("SELECT count(*) FROM qx_schema"), 1);
}

INSTANTIATE_TEST_SUITE_P(, SchemaTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
