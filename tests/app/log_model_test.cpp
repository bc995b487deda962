/*
 * Checks that LogModel keeps appended lines as raw bytes at once, while rows reach views only when
 * a burst is published. Three appends give one rowsInserted and one Published carrying 2, and the
 * rows display the bytes as text. Clear empties both counts, and Publish can also be called
 * directly.
 */
#include "app/log_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orbal::app {
namespace {

TEST(LogModel, KeepsBytesAndPublishesABurstAsOneInsertion) {
  LogModel log;
  QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
  QSignalSpy published(&log, &LogModel::Published);
  log.Append(std::string_view("caf\xE9"));
  log.Append(std::string_view(""));
  log.Append(QStringLiteral("€ trois"));
  EXPECT_EQ(log.LineCount(), 3u);
  EXPECT_EQ(log.rowCount(), 0);
  EXPECT_EQ(log.Line(0), "caf\xE9");
  EXPECT_EQ(log.Line(1), "");
  // The QString is stored as Windows-1252, in which the euro sign is byte 0x80.
  EXPECT_EQ(log.Line(2), "\x80 trois");

  ASSERT_TRUE(published.wait(5000));
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(published.takeFirst().at(0).toInt(), 2);
  EXPECT_EQ(log.rowCount(), 3);
  EXPECT_EQ(log.index(0).data().toString(), QStringLiteral("café"));
  EXPECT_EQ(log.index(2).data().toString(), QStringLiteral("€ trois"));

  log.Clear();
  EXPECT_EQ(log.LineCount(), 0u);
  EXPECT_EQ(log.rowCount(), 0);
  log.Append(std::string_view("après"));
  log.Publish();
  EXPECT_EQ(log.rowCount(), 1);
  EXPECT_EQ(log.Line(0), "après");
}

}  // namespace
}  // namespace orbal::app
