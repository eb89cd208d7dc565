// caldrin-load against a caldrin-server: a small run of every phase completes and reports.
#include "tests/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace servertest {
namespace {

TEST(LoadProgram, ASmallRunOfEveryPhaseCompletes) {
  // The limits are raised well above what this run needs (6 registrations, 6 logins), so no
  // request of the load program is refused by the server.
  TServerProcess server({"--registrations-per-hour", "100", "--logins-per-minute", "100", "--hashes-per-address",
                         "16"});
  ASSERT_TRUE(server.Started());
  QProcess load;
  load.start(QStringLiteral(CALDRIN_LOAD_PATH),
             {"--server", QString::fromStdString(server.Address), "--registrations", "6", "--logins", "6",
              "--contacts", "2", "--messages", "3", "--concurrency", "3", "--deadline", "60", "--json"});
  // The wait of 90 seconds is longer than the 60-second deadline given to the load program, so a
  // run that hits its own deadline still ends before the test gives up.
  ASSERT_TRUE(load.waitForFinished(90000));
  const QByteArray err = load.readAllStandardError();
  EXPECT_EQ(load.exitCode(), 0) << err.toStdString() << server.Err();
  // With --json the load program prints one JSON line per phase, so three lines means three phases
  // were reported.
  const QList<QByteArray> lines = load.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3);
  // Expected phase names and done counts, in the order the lines are printed; messages expects 9
  // although --messages is 3.
  const std::vector<std::pair<const char*, int>> expected = {{"registrations", 6}, {"logins", 6}, {"messages", 9}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QJsonObject phase = QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)]).object();
    EXPECT_EQ(phase.value("phase").toString().toStdString(), expected[i].first);
    EXPECT_EQ(phase.value("done").toInt(), expected[i].second) << expected[i].first;
    EXPECT_EQ(phase.value("failed").toInt(), 0) << expected[i].first;
    EXPECT_GT(phase.value("p50").toDouble(), 0.0) << expected[i].first;
    // Percentiles must be ordered, so the largest time can never be below the 99th percentile.
    EXPECT_GE(phase.value("max").toDouble(), phase.value("p99").toDouble()) << expected[i].first;
  }
}

TEST(LoadProgram, ABadCommandLineExitsWithTwo) {
  QProcess load;
  // More logins than registrations is refused as a bad command line, so no server is needed; the
  // refusal must name the offending option on standard error.
  load.start(QStringLiteral(CALDRIN_LOAD_PATH), {"--logins", "5", "--registrations", "2"});
  ASSERT_TRUE(load.waitForFinished(30000));
  EXPECT_EQ(load.exitCode(), 2);
  EXPECT_NE(load.readAllStandardError().indexOf("--logins"), -1);
}

}  // namespace
}  // namespace servertest
