/*
 * Keeps all log text in one byte buffer with a start offset per line, and tells the view about new
 * lines lazily. Append records the offset and schedules a single queued Publish. Publish then
 * turns every line appended since the last publication into rows in one insertion. Clear empties
 * the buffer, the offsets and the published count inside a model reset, and gives their memory
 * back.
 */
#include "app/log_model.h"

#include <QMetaObject>

#include "base/windows1252.h"

namespace orbal::app {

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

void LogModel::Append(std::string_view windows1252) {
  starts_.push_back(text_.size());
  text_.append(windows1252);
  SchedulePublish();
}

void LogModel::Append(const QString& text) { Append(Utf8ToWindows1252(text.toStdString())); }

void LogModel::Clear() {
  beginResetModel();
  text_.clear();
  text_.shrink_to_fit();
  starts_.clear();
  starts_.shrink_to_fit();
  published_ = 0;
  endResetModel();
}

std::string_view LogModel::Line(std::size_t i) const {
  const std::uint64_t begin = starts_[i];
  const std::uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

std::size_t LogModel::MemoryBytes() const { return text_.capacity() + starts_.capacity() * sizeof(std::uint64_t); }

void LogModel::SchedulePublish() {
  // Only one call is queued per burst: later appends ride on the pending one.
  if (publishScheduled_) return;
  publishScheduled_ = true;
  QMetaObject::invokeMethod(this, &LogModel::Publish, Qt::QueuedConnection);
}

void LogModel::Publish() {
  publishScheduled_ = false;
  const int total = static_cast<int>(starts_.size());
  // Once a direct Publish call has done the work, the queued one finds nothing new and emits
  // nothing.
  if (total == published_) return;
  beginInsertRows(QModelIndex(), published_, total - 1);
  published_ = total;
  endInsertRows();
  emit Published(total - 1);
}

int LogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : published_; }

QVariant LogModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= published_) return {};
  return QString::fromStdString(Windows1252ToUtf8(Line(static_cast<std::size_t>(index.row()))));
}

}  // namespace orbal::app
