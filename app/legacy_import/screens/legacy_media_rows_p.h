#pragma once

// The media list of the legacy import screen: one row per previewed media with its check box,
// its details as children shown when the row is expanded. Thousands of media stay cheap:
// nothing is a widget.

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

#include "legacy_import/local_legacy_importer.h"

// "未迁入记录 #<id>：<text>" and the reason under it.
QString legacyUnmatchedLine(const LegacyUnmatchedRecord& record);

// Media rows carry their key in LocalLegacyImportPage::rowKeyRole.
class LegacyMediaModel : public QAbstractItemModel {
 public:
  // `onTicked` gets the key of a media the user ticks or unticks; the model shows what
  // `update` gives it afterwards.
  LegacyMediaModel(QObject* parent, std::function<void(const QString&, bool)> onTicked);

  void reset(QList<LegacyMediaPreview> media, const QSet<QString>& selected, bool busy);
  // Empties the model and hands over what it showed.
  QList<LegacyMediaPreview> take();
  void update(const QSet<QString>& selected, bool busy);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  const QStringList& details(int row) const;

  std::function<void(const QString&, bool)> _onTicked;
  QList<LegacyMediaPreview> _media;
  QSet<QString> _selected;
  bool _busy = false;
  mutable QHash<int, QStringList> _details;  // made when a row is first expanded
};

// A media that cannot be ticked is drawn disabled, check box included. A path line opens
// (double-click, F2) as text to select and copy; nothing is written back.
class LegacyMediaDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
