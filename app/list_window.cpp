// The list window over the LinkList model.
#include "app/list_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/list_downloads.h"
#include "app/list_driver.h"
#include "app/window_icon.h"
#include "app/window_text.h"
#include "list/link_list.h"
#include "list/list_export.h"

namespace lg {
namespace {

// "链接列表 — linkgrab"
const char kTitle[] = "\xC1\xB4\xBD\xD3\xC1\xD0\xB1\xED \xA1\xAA linkgrab";
// "添加..."
const char kAddText[] = "\xCC\xED\xBC\xD3...";
// "跳过(&S)"
const char kSkipText[] = "\xCC\xF8\xB9\xFD(&S)";
// "重试(&R)"
const char kRetryText[] = "\xD6\xD8\xCA\xD4(&R)";
// "删除"
const char kRemoveText[] = "\xC9\xBE\xB3\xFD";
// "监视剪贴板(&W)"
const char kWatchText[] = "\xBC\xE0\xCA\xD3\xBC\xF4\xCC\xF9\xB0\xE5(&W)";
// "下载(&D)"
const char kDownloadText[] = "\xCF\xC2\xD4\xD8(&D)";
// "发送到 aria2(&2)"
const char kAria2Text[] = "\xB7\xA2\xCB\xCD\xB5\xBD aria2(&2)";
// "复制地址(&C)"
const char kCopyText[] = "\xB8\xB4\xD6\xC6\xB5\xD8\xD6\xB7(&C)";
// "导出(&E)..."
const char kExportText[] = "\xB5\xBC\xB3\xF6(&E)...";
// "粘贴含有下载页面地址的文字，每个地址加入列表："
const char kAddPrompt[] =
    "\xD5\xB3\xCC\xF9\xBA\xAC\xD3\xD0\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6\xB5\xD8\xD6\xB7\xB5\xC4\xCE"
    "\xC4"
    "\xD7\xD6\xA3\xAC\xC3\xBF\xB8\xF6\xB5\xD8\xD6\xB7\xBC\xD3\xC8\xEB\xC1\xD0\xB1\xED\xA3\xBA";
// "添加链接 — linkgrab"
const char kAddTitle[] = "\xCC\xED\xBC\xD3\xC1\xB4\xBD\xD3 \xA1\xAA linkgrab";

// Builds the window's QStrings from the narrow constants through Text and ToQString, so every
// label uses the same conversion.
QString Gbk(const char* text) {
  return ToQString(Text(text));
}

}  // namespace

// Qt::Window makes this a window of its own even though it has a parent, so it is destroyed with
// the main window.
ListWindow::ListWindow(LinkList& list, ListDriver& driver, ListDownloads& downloads, Hooks hooks,
                       QWidget* parent)
    : QWidget(parent, Qt::Window),
      list_(list),
      driver_(driver),
      downloads_(downloads),
      hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("ListWindow"));
  setWindowTitle(Gbk(kTitle));
  setWindowIcon(ProgramIcon());
  // The main window alone decides when the program ends.
  setAttribute(Qt::WA_QuitOnClose, false);
  // A starting size only; ListSession may place and size it again when it first shows.
  resize(820, 320);

  view_ = new QTableView(this);
  view_->setObjectName(QStringLiteral("listView"));
  view_->setModel(&list_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Cells cannot be edited in place; rows change only through the actions below.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->verticalHeader()->hide();
  view_->horizontalHeader()->setStretchLastSection(true);
  view_->setColumnWidth(LinkList::kPageColumn, 240);
  view_->setColumnWidth(LinkList::kDescriptionColumn, 220);
  view_->setColumnWidth(LinkList::kStateColumn, 110);
  // A right click calls ShowMenu, which builds its menu from the actions made here.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& where) { ShowMenu(where); });

  // The row actions, with keys that work anywhere in the window.
  const struct {
    const char* text;
    const char* name;
    QKeySequence keys;
    void (ListWindow::*run)();
  } entries[] = {
      {kDownloadText, "downloadAction", QKeySequence(Qt::CTRL | Qt::Key_D),
       &ListWindow::DownloadSelected},
      {kAria2Text, "aria2Action", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
       &ListWindow::SendSelectedToAria2},
      {kCopyText, "copyAction", QKeySequence(QKeySequence::Copy),
       &ListWindow::CopySelectedAddresses},
      {kExportText, "exportAction", QKeySequence(Qt::CTRL | Qt::Key_E), &ListWindow::AskExportPath},
      {kSkipText, "skipAction", QKeySequence(), &ListWindow::SkipSelected},
      {kRetryText, "retryAction", QKeySequence(Qt::CTRL | Qt::Key_R), &ListWindow::RetrySelected},
      {kRemoveText, "removeAction", QKeySequence(QKeySequence::Delete),
       &ListWindow::RemoveSelected},
  };
  for (const auto& entry : entries) {
    auto* action = new QAction(Gbk(entry.text), this);
    action->setObjectName(QLatin1String(entry.name));
    action->setShortcut(entry.keys);
    // WindowShortcut makes a key work wherever the focus is in this window, not only in the table.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, entry.run);
    addAction(action);
  }

  auto* addButton = new QPushButton(Gbk(kAddText), this);
  addButton->setObjectName(QStringLiteral("addButton"));
  connect(addButton, &QPushButton::clicked, this, [this] { OpenAddBox(); });
  auto* skipButton = new QPushButton(Gbk(kSkipText), this);
  skipButton->setObjectName(QStringLiteral("skipButton"));
  connect(skipButton, &QPushButton::clicked, this, [this] { SkipSelected(); });
  auto* retryButton = new QPushButton(Gbk(kRetryText), this);
  retryButton->setObjectName(QStringLiteral("retryButton"));
  connect(retryButton, &QPushButton::clicked, this, [this] { RetrySelected(); });
  auto* removeButton = new QPushButton(Gbk(kRemoveText), this);
  removeButton->setObjectName(QStringLiteral("removeButton"));
  connect(removeButton, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  for (QPushButton* button : {addButton, skipButton, retryButton, removeButton}) {
    // Turns off auto-default on each of the four buttons.
    button->setAutoDefault(false);
  }

  watchBox_ = new QCheckBox(Gbk(kWatchText), this);
  watchBox_->setObjectName(QStringLiteral("watchClipboard"));
  watchBox_->setToolTip(
      QString::fromUtf16(u"剪贴板上出现的下载页面地址自动加入列表。"
                         u"在 Wayland 下，只有 linkgrab 的窗口获得焦点时才能看到剪贴板。"));
  // Only the user's clicks reach the hook. SetWatchClipboard blocks this signal, so setting the
  // box from options does not call the hook back, and through it the settings write.
  connect(watchBox_, &QCheckBox::toggled, this, [this](bool on) {
    if (hooks_.watchClipboard) hooks_.watchClipboard(on);
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addButton);
  buttons->addWidget(skipButton);
  buttons->addWidget(retryButton);
  buttons->addWidget(removeButton);
  buttons->addStretch(1);
  buttons->addWidget(watchBox_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);
}

void ListWindow::SetWatchClipboard(bool on) {
  // The blocker lasts until the end of the function, covering only this setChecked.
  const QSignalBlocker quiet(watchBox_);
  watchBox_->setChecked(on);
}

// selectedRows gives one index per fully selected row, in selection order. Sorting makes every
// action run top-down; for example, picking row 5 and then row 2 gives {2, 5}. With no selection
// model the result is empty.
std::vector<int> ListWindow::SelectedRows() const {
  std::vector<int> rows;
  if (view_->selectionModel() == nullptr) return rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ListWindow::ShowMenu(const QPoint& where) {
  auto* menu = new QMenu(this);
  // The menu deletes itself once closed; popup returns at once, so nothing else would free it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const char* name : {"downloadAction", "aria2Action", "copyAction", "exportAction", "",
                           "skipAction", "retryAction", "removeAction"}) {
    // The empty name in the list stands for a separator between the row actions and the state
    // actions.
    if (*name == '\0') {
      menu->addSeparator();
      continue;
    }
    menu->addAction(findChild<QAction*>(QLatin1String(name)));
  }
  // The point comes in the view's viewport coordinates, so it is mapped from the viewport to the
  // screen.
  menu->popup(view_->viewport()->mapToGlobal(where));
}

void ListWindow::DownloadSelected() {
  // Pages without addresses yet have nothing to download: they are left as they are.
  for (int row : SelectedRows()) {
    // Each row goes through ListDownloads, which follows its progress by page address.
    if (!list_.row(row).plainAddress.empty()) downloads_.Download(row);
  }
}

void ListWindow::SendSelectedToAria2() {
  for (int row : SelectedRows()) {
    if (!list_.row(row).plainAddress.empty()) downloads_.SendToAria2(row);
  }
}

// Addresses are joined one per line, and rows without one are left out. When nothing is left, the
// clipboard keeps what it had.
void ListWindow::CopySelectedAddresses() {
  QStringList lines;
  for (int row : SelectedRows()) {
    const Text& plain = list_.row(row).plainAddress;
    if (!plain.empty()) lines << ToQString(plain);
  }
  if (lines.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(lines.join(u'\n'), QClipboard::Clipboard);
  }
}

bool ListWindow::ExportSelected(const QString& path) {
  std::vector<LinkRow> rows;
  for (int row : SelectedRows()) rows.push_back(list_.row(row));
  // QSaveFile writes to a temporary file, and commit replaces the target only when every write
  // worked. It returns false if opening or committing fails.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The export text is written as UTF-8.
  file.write(ToQString(ExportText(rows)).toUtf8());
  return file.commit();
}

void ListWindow::AskExportPath() {
  // With no row selected no dialog opens. A cancelled dialog returns an empty path and nothing is
  // written.
  if (SelectedRows().empty()) return;
  const QString path =
      QFileDialog::getSaveFileName(this, QString(), QStringLiteral("linkgrab.txt"));
  if (!path.isEmpty()) ExportSelected(path);
}

void ListWindow::SkipSelected() {
  // The driver checks each row's state, so rows it may not skip are left unchanged. Skipping the
  // page shown in the main window moves the driver on through the list's change.
  for (int row : SelectedRows()) driver_.Skip(row);
}

void ListWindow::RetrySelected() {
  for (int row : SelectedRows()) driver_.Retry(row);
}

void ListWindow::RemoveSelected() {
  // All the selected rows go to the list in one call rather than a loop, so no removal here shifts
  // the index of a later one.
  list_.Remove(SelectedRows());
}

void ListWindow::OpenAddBox() {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("addBox"));
  // The dialog and its children, the text box among them, are deleted after it closes, whether by
  // OK or Cancel.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(Gbk(kAddTitle));
  auto* prompt = new QLabel(Gbk(kAddPrompt), dialog);
  auto* text = new QPlainTextEdit(dialog);
  text->setObjectName(QStringLiteral("addText"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // accepted comes before the close, so the captured text box still exists when its text is read.
  // Cancel adds nothing.
  connect(dialog, &QDialog::accepted, this, [this, text] {
    if (hooks_.addPages) hooks_.addPages(text->toPlainText());
  });
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(prompt);
  layout->addWidget(text);
  layout->addWidget(buttons);
  dialog->resize(560, 300);
  // open shows the dialog window-modal and returns at once; the pages join only through the
  // accepted connection above.
  dialog->open();
}

}  // namespace lg
