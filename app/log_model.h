#pragma once
// The lines of the log window. A server runs for months and logs every
// connection, so the lines live as Windows-1252 bytes in one growing buffer
// with an offset per line (about the text's own size plus 8 bytes a line),
// and the view asks only for the rows it paints.
//
// Appends are published to the view once per turn of the event loop: a
// burst of lines costs one row insertion, not one per line. LineCount() and
// Line() see every appended line at once; rowCount() sees published ones.
#include <QAbstractListModel>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbal::app {

class LogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit LogModel(QObject* parent = nullptr);

  void Append(std::string_view windows1252);
  void Append(const QString& text);
  void Clear();

  std::size_t LineCount() const { return starts_.size(); }
  std::string_view Line(std::size_t i) const;
  // Bytes held by the buffer and the offsets.
  std::size_t MemoryBytes() const;

  // Makes every appended line a row now (the event loop does it otherwise).
  void Publish();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 signals:
  // Rows were added; `last` is the newest, which the window selects.
  void Published(int last);

 private:
  void SchedulePublish();

  std::string text_;
  std::vector<std::uint64_t> starts_;
  int published_ = 0;
  bool publishScheduled_ = false;
};

}  // namespace orbal::app
