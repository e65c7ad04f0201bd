/*
 * Builds the modal play-list editor dialog around a TPlaylistEditor controller: a place box,
 * folder tree and file list on the left, action buttons in the middle, and the play list on the
 * right. The widgets only report user actions to the controller, and ViewChanged copies the
 * controller's view back onto them, with applying_ keeping that copy from being reported again.
 * Both lists show the controller's string vectors through RowsModel without copying them, and
 * serial numbers in the view decide when a model is reset, a selection reapplied or the scroll
 * position moved. Drags within and between the lists carry a private mime type naming the source
 * list, and the controller picks the cursor, the drop action and what a drop does.
 */
#include "app/windows/playlist_editor_window.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <optional>

#include "engine/framework/resources.h"

namespace tunefold::windows {

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// A picture of the program's resources; `transparent` (0xRRGGBB) becomes clear, unless negative.
QImage ResourceImage(const char* name, int transparent) {
    // A missing resource gives a clear 16 by 16 image, so callers always get something to draw.
    const std::optional<TRaster> raster = LoadBitmapResource(name);
    if (!raster) {
        QImage blank(16, 16, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    // Each pixel keeps its low 24 colour bits and is made opaque, except the transparent colour.
    // Example: with transparent 0xFF00FF, a pixel 0xFF00FF becomes clear and 0x123456 becomes
    // 0xFF123456. A negative `transparent` never equals a masked pixel, which is at most 0xFFFFFF,
    // so nothing is cleared.
    QImage image(raster->Width(), raster->Height(), QImage::Format_ARGB32);
    for (int y = 0; y < raster->Height(); ++y) {
        const Pixel* row = raster->Row(y);
        for (int x = 0; x < raster->Width(); ++x) {
            const Pixel p = row[x] & 0xFFFFFF;
            image.setPixel(x, y, static_cast<int>(p) == transparent ? qRgba(0, 0, 0, 0) : (0xFF000000u | p));
        }
    }
    return image;
}

// The drag cursors of the resources: magenta is what lies around the arrow.
QPixmap DragCursor(TDragCursor kind) {
    // Any kind other than add or delete gets the plain drag cursor.
    const char* name = kind == TDragCursor::TrackAdd      ? "CR_TRACKADD"
                       : kind == TDragCursor::TrackDelete ? "CR_TRACKDELETE"
                                                          : "CR_TRACKDRAG";
    return QPixmap::fromImage(ResourceImage(name, 0xFF00FF));
}

// A QDrag takes one cursor per drop action, so each cursor kind gets its own action, and setting
// the action in the drag events is what makes Qt show that kind's cursor: add is copy, delete is
// link, anything else is move.
Qt::DropAction ActionOf(TDragCursor kind) {
    switch (kind) {
    case TDragCursor::TrackAdd:
        return Qt::CopyAction;
    case TDragCursor::TrackDelete:
        return Qt::LinkAction;
    default:
        return Qt::MoveAction;
    }
}

// The folder tree: Enter opens the folder it is on (the tree's activation) and goes no further, so
// it does not also press the dialog's default button.
class FolderTree : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        QListWidget::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
        }
    }
};

} // namespace

// The rows of a list as the controller holds them: nothing is copied into Qt's items, so ten
// thousand entries cost nothing to show.
class RowsModel : public QAbstractListModel {
public:
    // The model keeps a reference, not a copy: the vector must outlive it, and after the vector
    // changes Reset must be called so the views read it again.
    RowsModel(const std::vector<std::string>& rows, QObject* parent)
        : QAbstractListModel(parent), rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override {
        // A flat list: only the invisible root has rows.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Only display text is offered; a row past the end of the vector gives an empty value.
        if (role != Qt::DisplayRole || !index.isValid() ||
            static_cast<std::size_t>(index.row()) >= rows_.size()) {
            return {};
        }
        return Text(rows_[static_cast<std::size_t>(index.row())]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The invalid root index accepts drops, so a drop on the list's empty area below the rows
        // is allowed.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                               : Qt::ItemIsDropEnabled;
    }
    void Reset() {
        // An empty reset is enough, since the data is read live from the vector.
        beginResetModel();
        endResetModel();
    }

private:
    const std::vector<std::string>& rows_;
};

// A play-list row: the list's background, the note (inverted for a selected row), the entry.
class NoteDelegate : public QStyledItemDelegate {
public:
    NoteDelegate(PlaylistEditorWindow& dialog, QObject* parent)
        : QStyledItemDelegate(parent), dialog_(dialog) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        // A selected row's background is the selection colour, which shows through the inverted
        // note's transparent black.
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        p->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
        const QImage& note = selected ? dialog_.SelectedNoteBitmap() : dialog_.NoteBitmap();
        // The note sits one pixel from the left edge, and the text starts six pixels past the
        // note's width.
        p->drawImage(r.left() + 1, r.top(), note);
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(r.adjusted(note.width() + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data().toString());
        // Where dragged rows would go: a mark above the row they would be put before, or below the
        // last row.
        const auto* list = dynamic_cast<const EditorList*>(option.widget);
        // No mark when the row is drawn outside an EditorList or when no drop target is set
        // (indicator -1).
        if (list == nullptr || list->DropIndicator() < 0) {
            return;
        }
        // Example: with three rows, indicator 1 marks the top of row 1 and indicator 3 marks the
        // bottom of row 2, the last; every other row draws no mark.
        const int count = index.model()->rowCount();
        int y = -1;
        if (list->DropIndicator() == index.row()) {
            y = r.top() + 1;
        } else if (list->DropIndicator() == count && index.row() == count - 1) {
            y = r.bottom() - 1;
        }
        if (y >= 0) {
            const QColor colour = option.palette.color(QPalette::Link);
            p->setPen(QPen(colour, 2));
            p->drawLine(r.left(), y, r.right(), y);
            p->setPen(Qt::NoPen);
            p->setBrush(colour);
            // A small triangle at the left end points at the line.
            p->drawPolygon(
                QPolygon({QPoint(r.left(), y - 4), QPoint(r.left() + 6, y), QPoint(r.left(), y + 4)}));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Every row is kRowHeight high whatever its text, which the uniform item sizes and the row
        // arithmetic in DropRow and SetPlayListRows rely on.
        return {100, TPlaylistEditor::kRowHeight};
    }

private:
    PlaylistEditorWindow& dialog_;
};

// ------------------------------------------------------------------ the lists

const char* const EditorList::kMimeType = "application/x-tunefold-editor-rows";

EditorList::EditorList(PlaylistEditorWindow& dialog, TEditorList which, QWidget* parent)
    : QListView(parent), dialog_(dialog), which_(which) {
    // Ctrl and Shift clicks extend the selection, and all selected rows are reported to the
    // controller.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    // Per-item scrolling makes the scroll bar's value a row number, which PlayTopRow reads and
    // ViewChanged sets.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The editor scrolls itself while a drag is outside the list.
    setAutoScroll(false);
    // Qt's own drag start is off; mouseMoveEvent starts drags through StartDrag.
    setDragEnabled(false);
}

void EditorList::mousePressEvent(QMouseEvent* event) {
    // Only a left press can start a drag or become the single-row click handled on release.
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    // A press on a selected row keeps the selection, so it can be dragged as a whole.
    const QModelIndex at = indexAt(pressPoint_);
    if (pressed_ && at.isValid() && selectionModel()->isSelected(at) &&
        event->modifiers() == Qt::NoModifier) {
        // This early return also skips the file list's mouse-down report; the release or a move
        // then decides between a click and a drag.
        return;
    }
    QListView::mousePressEvent(event);
    if (which_ == TEditorList::Files) {
        dialog_.controller_->FileListBoxMouseDown();
    }
}

void EditorList::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts once the left button has moved at least the platform's drag distance from the
    // press, measured as a Manhattan length.
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared first, so this press neither starts a second drag nor counts as a click on
        // release.
        pressed_ = false;
        StartDrag();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void EditorList::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_) {
        // A click on a selected row that did not become a drag selects that row alone.
        const QModelIndex at = indexAt(event->position().toPoint());
        if (at.isValid() && selectionModel()->isSelected(at) && event->modifiers() == Qt::NoModifier) {
            selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
            selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        }
    }
    pressed_ = false;
    QListView::mouseReleaseEvent(event);
    // A left release ends the list's mouse handling in the controller; other buttons only refresh
    // the controls.
    if (event->button() == Qt::LeftButton) {
        dialog_.controller_->ListMouseUp(which_);
    } else {
        dialog_.controller_->UpdateControls();
    }
}

void EditorList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so the double-clicked row is current before the controller
    // acts.
    QListView::mouseDoubleClickEvent(event);
    if (which_ == TEditorList::Files) {
        dialog_.controller_->FileListDoubleClick();
    } else {
        dialog_.controller_->PlayListDoubleClick();
    }
}

void EditorList::keyReleaseEvent(QKeyEvent* event) {
    QListView::keyReleaseEvent(event);
    // Only the play list's key releases go to ListKeyUp; the file list's only refresh the
    // controls.
    if (which_ == TEditorList::Play) {
        dialog_.controller_->ListKeyUp();
    } else {
        dialog_.controller_->UpdateControls();
    }
}

void EditorList::StartDrag() {
    const TPlaylistEditorView& v = dialog_.controller_->View();
    // The file list's drag depends on the view's fileDragEnabled; the play list can be dragged
    // whenever something is selected.
    if (which_ == TEditorList::Files && !v.fileDragEnabled) {
        return;
    }
    if (selectionModel()->selectedRows().isEmpty()) {
        return;
    }
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The payload names only the source list; ListDragDrop later gets that list, the target and a
    // position, and no rows.
    mime->setData(kMimeType, which_ == TEditorList::Files ? "files" : "play");
    drag->setMimeData(mime);
    for (const TDragCursor kind : {TDragCursor::TrackDrag, TDragCursor::TrackAdd, TDragCursor::TrackDelete}) {
        drag->setDragCursor(DragCursor(kind), ActionOf(kind));
    }
    // exec runs the drag to its end, offering move, copy and link with move as the default; the
    // controller hears of the end afterwards, whether or not anything was dropped.
    drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
    dialog_.controller_->ListEndDrag();
}

EditorList* EditorList::SourceOf(const QDropEvent* event) const {
    // Only drags carrying this editor's mime type are handled; any other drag gives null and is
    // ignored.
    if (event->mimeData() == nullptr || !event->mimeData()->hasFormat(kMimeType)) {
        return nullptr;
    }
    auto* source = dynamic_cast<EditorList*>(event->source());
    if (source == nullptr) {
        // A drag the test or another part of the program made: the mime data names the list.
        const QByteArray which = event->mimeData()->data(kMimeType);
        return which == "files" ? dialog_.FileListBox : dialog_.PlayListBox;
    }
    return source;
}

int EditorList::DropRow(QPoint position) const {
    const int count = model() != nullptr ? model()->rowCount() : 0;
    // DropPosition turns the pointer's height into the row the entries would be put before, from
    // the row height, the viewport's height, the top row (the scroll value) and the count.
    return DropPosition(position.y(), TPlaylistEditor::kRowHeight, viewport()->height(),
                        verticalScrollBar()->value(), count);
}

void EditorList::dragEnterEvent(QDragEnterEvent* event) {
    EditorList* source = SourceOf(event);
    if (source == nullptr) {
        event->ignore();
        return;
    }
    // Entering tells the controller which list the drag came from and which it is over; the cursor
    // the controller then chooses becomes the drop action.
    dialog_.controller_->ListDragOver(source->Which(), which_);
    event->setDropAction(ActionOf(dialog_.controller_->View().dragCursor));
    event->accept();
}

void EditorList::dragMoveEvent(QDragMoveEvent* event) {
    EditorList* source = SourceOf(event);
    const bool inside = viewport()->rect().contains(event->position().toPoint());
    // Whether the pointer is inside the viewport, not just the list's frame, is part of
    // AcceptsDrop's decision.
    if (source == nullptr || !TPlaylistEditor::AcceptsDrop(source->Which(), which_, inside)) {
        event->ignore();
        return;
    }
    // Only the play list has a target row; the file list stays at -1.
    const int row = which_ == TEditorList::Play ? DropRow(event->position().toPoint()) : -1;
    if (row != dropIndicator_) {
        dropIndicator_ = row;
        viewport()->update();
    }
    event->setDropAction(ActionOf(dialog_.controller_->View().dragCursor));
    event->accept();
}

void EditorList::dragLeaveEvent(QDragLeaveEvent* event) {
    // Leaving clears the mark and tells the controller the drag has left this list.
    dropIndicator_ = -1;
    viewport()->update();
    dialog_.controller_->ListDragLeave();
    event->accept();
}

void EditorList::dropEvent(QDropEvent* event) {
    EditorList* source = SourceOf(event);
    dropIndicator_ = -1;
    viewport()->update();
    if (source == nullptr ||
        !TPlaylistEditor::AcceptsDrop(source->Which(), which_,
                                      viewport()->rect().contains(event->position().toPoint()))) {
        event->ignore();
        return;
    }
    // The file list takes drops at position 0; the play list at the row under the pointer.
    const int position = which_ == TEditorList::Play ? DropRow(event->position().toPoint()) : 0;
    event->setDropAction(ActionOf(dialog_.controller_->View().dragCursor));
    // Accepted before the controller changes the lists, so the drag ends with the action the
    // controller chose.
    event->accept();
    dialog_.controller_->ListDragDrop(source->Which(), which_, position);
}

// ------------------------------------------------------------------ the dialog

PlaylistEditorWindow::PlaylistEditorWindow(std::string programFolder, QWidget* parent, TTimeOfDayClock clock)
    : QDialog(parent) {
    // The controller comes first: Build hands its view's file vector and its work list to the row
    // models, which keep references to them.
    controller_ = std::make_unique<TPlaylistEditor>(*this, std::move(programFolder), std::move(clock));
    // The note pictures must exist before the play list's delegate paints a row.
    MakeNotes();
    Build();
    Wire();
    ScrollTimer.setInterval(TPlaylistEditor::kScrollMs);
    // Fills every widget from the controller's first view.
    ViewChanged();
}

PlaylistEditorWindow::~PlaylistEditorWindow() {
    ScrollTimer.stop();
}

void PlaylistEditorWindow::MakeNotes() {
    // "BM_NOTE" is drawn with white as its transparent colour; the selected rows' copy is its
    // inverse, whose transparent colour is black.
    const std::optional<TRaster> note = LoadBitmapResource("BM_NOTE");
    TRaster inverted = note ? *note : TRaster(16, 16, 0xFFFFFF);
    for (int y = 0; y < inverted.Height(); ++y) {
        Pixel* row = inverted.Row(y);
        for (int x = 0; x < inverted.Width(); ++x) {
            // Each colour is inverted in its low 24 bits. Example: white 0xFFFFFF becomes 0, the
            // selected copy's transparent colour, and 0x102030 becomes 0xEFDFCF.
            row[x] = ~row[x] & 0xFFFFFF;
        }
    }
    // The plain note is loaded again through ResourceImage, which clears its white.
    note_ = ResourceImage("BM_NOTE", 0xFFFFFF);
    selectedNote_ = QImage(inverted.Width(), inverted.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < inverted.Height(); ++y) {
        for (int x = 0; x < inverted.Width(); ++x) {
            const Pixel p = inverted.Row(y)[x];
            // Black, once white, becomes clear; every other colour is opaque.
            selectedNote_.setPixel(x, y, p == 0 ? qRgba(0, 0, 0, 0) : (0xFF000000u | p));
        }
    }
}

void PlaylistEditorWindow::Build() {
    // The dialog keeps a fixed size, so the fixed geometry below never has to adapt.
    setFixedSize(kWidth, kHeight);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setGeometry(8, 8, 250, 24);
    DirectoryListBox1 = new FolderTree(this);
    DirectoryListBox1->setGeometry(8, 36, 250, 150);
    auto* filesLabel = new QLabel(QStringLiteral("A&vailable Files:"), this);
    filesLabel->setGeometry(8, 190, 250, 18);
    FileListBox = new EditorList(*this, TEditorList::Files, this);
    FileListBox->setGeometry(8, 208, 250, 194);
    filesLabel->setBuddy(FileListBox);
    fileModel_ = new RowsModel(controller_->View().files, this);
    FileListBox->setModel(fileModel_);

    const auto button = [this](const char* caption, int y) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setGeometry(266, y, 110, 26);
        // No button but OK becomes the default when focused, so Enter presses OK rather than the
        // focused button.
        b->setAutoDefault(false);
        return b;
    };
    AddButton = button("&Add >>", 26);
    Button1 = button("A&dd All >>", 56);
    RemoveButton = button("&Remove", 96);
    ClearButton = button("C&lear All", 126);
    RandomizeButton = button("Randomi&ze", 166);
    Button2 = button("&Open List", 206);
    Button3 = button("&Save List as...", 236);
    Button4 = button("A&ppend List", 266);
    auto* group = new QGroupBox(QStringLiteral("Type of Playlist"), this);
    group->setGeometry(266, 302, 110, 76);
    RadioButton1 = new QRadioButton(QStringLiteral("LST"), group);
    RadioButton1->setGeometry(10, 22, 90, 20);
    RadioButton2 = new QRadioButton(QStringLiteral("M3U"), group);
    RadioButton2->setGeometry(10, 46, 90, 20);

    auto* playLabel = new QLabel(QStringLiteral("&Play List:"), this);
    playLabel->setGeometry(384, 8, 248, 18);
    PlayListBox = new EditorList(*this, TEditorList::Play, this);
    PlayListBox->setGeometry(384, 26, 248, 376);
    playLabel->setBuddy(PlayListBox);
    // The play list shows the controller's work list itself; changes reach the view through
    // ApplyPlayList.
    playModel_ = new RowsModel(controller_->WorkList(), this);
    PlayListBox->setModel(playModel_);
    PlayListBox->setItemDelegate(new NoteDelegate(*this, PlayListBox));

    RzStatusPane1 = new QLabel(this);
    RzStatusPane1->setGeometry(8, 408, 310, 20);
    RzStatusPane2 = new QLabel(this);
    RzStatusPane2->setGeometry(324, 408, 308, 20);
    for (QLabel* pane : {RzStatusPane1, RzStatusPane2}) {
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
    }

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    // OK sits one button width and an 8-pixel gap left of Cancel, which ends 8 pixels from the
    // right edge.
    OKButton->setGeometry(kWidth - 8 - 2 * 90 - 8, 436, 90, 26);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(kWidth - 8 - 90, 436, 90, 26);
    CancelButton->setAutoDefault(false);

    // Rows are 16 pixels high; the controller scrolls by whole rows.
    controller_->SetPlayListRows(PlayListBox->viewport()->height() / TPlaylistEditor::kRowHeight);
}

void PlaylistEditorWindow::Wire() {
    TPlaylistEditor& c = *controller_;
    // Each button only calls its controller handler; what the widgets show afterwards comes from
    // the view in ViewChanged.
    connect(AddButton, &QPushButton::clicked, this, [&c] { c.AddButtonClick(); });
    connect(Button1, &QPushButton::clicked, this, [&c] { c.Button1Click(); });
    connect(RemoveButton, &QPushButton::clicked, this, [&c] { c.RemoveButtonClick(); });
    connect(ClearButton, &QPushButton::clicked, this, [&c] { c.ClearButtonClick(); });
    connect(RandomizeButton, &QPushButton::clicked, this, [&c] { c.RandomizeButtonClick(); });
    connect(Button2, &QPushButton::clicked, this, [&c] { c.OpenPlaylist1Click(); });
    connect(Button3, &QPushButton::clicked, this, [&c] { c.SavePlaylistAs1Click(); });
    connect(Button4, &QPushButton::clicked, this, [&c] { c.AppendPlaylist1Click(); });
    connect(RadioButton1, &QRadioButton::clicked, this, [&c] { c.RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [&c] { c.RadioButton2Click(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // activated fires only for the user's choice, not for the setCurrentIndex in ApplyFolders.
    connect(DriveComboBox1, &QComboBox::activated, this, [&c](int index) { c.PlaceChange(index); });
    connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this, &c](QListWidgetItem* item) {
        // The folder's path is the one ApplyFolders stored in the item's UserRole data.
        if (!applying_ && item != nullptr) {
            c.DirectoryListBox1Change(item->data(Qt::UserRole).toString().toStdString());
        }
    });
    // The current row moves on its own (a click on a selected row selects it first and makes it
    // current after): the controller hears of either change, so the panes describe the current row.
    for (EditorList* list : {FileListBox, PlayListBox}) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, list] { ReportSelection(*list); });
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list] { ReportSelection(*list); });
    }
    connect(&ScrollTimer, &QTimer::timeout, this, [this] { AutoScrollTick(); });
}

void PlaylistEditorWindow::Start(const std::vector<std::string>& list, const std::string& listFileName,
                                 std::size_t index) {
    // The row count is taken again here, from the viewport as it is when the dialog starts.
    controller_->SetPlayListRows(PlayListBox->viewport()->height() / TPlaylistEditor::kRowHeight);
    controller_->FormShow(list, listFileName, index);
}

void PlaylistEditorWindow::done(int result) {
    // Closing asks about unsaved changes; the dialog closes with its result whatever the answer.
    controller_->FormHide(result == QDialog::Accepted);
    ScrollTimer.stop();
    QDialog::done(result);
}

void PlaylistEditorWindow::keyPressEvent(QKeyEvent* event) {
    // Unmodified F1 asks for the editor's help topic through OnHelp and is accepted, so the dialog
    // does not also handle it; other keys go to QDialog.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (OnHelp) {
            OnHelp(TPlaylistEditor::kHelpContext);
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

EditorList* PlaylistEditorWindow::ListOf(TEditorList list) const {
    // Any other value gives null, which AutoScrollTick takes as nothing to scroll.
    return list == TEditorList::Files ? FileListBox : list == TEditorList::Play ? PlayListBox : nullptr;
}

int PlaylistEditorWindow::PlayTopRow() const {
    return PlayListBox->verticalScrollBar()->value();
}

void PlaylistEditorWindow::ReportSelection(EditorList& list) {
    // A selection set by ApplySelection is the view's own, so it is not reported back.
    if (applying_) {
        return;
    }
    std::vector<std::size_t> rows;
    for (const QModelIndex& i : list.selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(i.row()));
    }
    // -1 when no row is current.
    const int current =
        list.selectionModel()->currentIndex().isValid() ? list.selectionModel()->currentIndex().row() : -1;
    if (list.Which() == TEditorList::Files) {
        controller_->SelectFiles(rows, current);
    } else {
        controller_->SelectEntries(rows, current);
    }
}

void PlaylistEditorWindow::ApplySelection(EditorList& list, const std::vector<bool>& selected, int current) {
    QItemSelection selection;
    // Each run of selected rows becomes one range. Example: {true, true, false, true} gives the
    // ranges 0 to 1 and 3 to 3.
    const int n = static_cast<int>(selected.size());
    for (int i = 0; i < n;) {
        if (!selected[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && selected[static_cast<std::size_t>(j + 1)]) {
            ++j;
        }
        selection.select(list.model()->index(i, 0), list.model()->index(j, 0));
        i = j + 1;
    }
    // ClearAndSelect replaces the whole selection, so an all-false vector clears it.
    list.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current row moves without changing the selection; an out-of-range current leaves it
    // where it was.
    if (current >= 0 && current < n) {
        list.selectionModel()->setCurrentIndex(list.model()->index(current, 0),
                                               QItemSelectionModel::NoUpdate);
    }
}

void PlaylistEditorWindow::ApplyFolders() {
    const TPlaylistEditorView& v = controller_->View();
    // Both folder controls are rebuilt from scratch; each place's combo item carries its path as
    // data.
    DriveComboBox1->clear();
    for (const platform::Place& place : v.places) {
        DriveComboBox1->addItem(Text(place.caption), Text(place.path));
    }
    DriveComboBox1->setCurrentIndex(v.placeIndex);
    DirectoryListBox1->clear();
    for (const TFolderRow& row : v.folderRows) {
        auto* item = new QListWidgetItem(
            QString(row.depth * 2, QLatin1Char(' ')) +
                (row.open ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) + Text(row.caption),
            DirectoryListBox1);
        item->setData(Qt::UserRole, Text(row.path));
        if (row.current) {
            DirectoryListBox1->setCurrentItem(item);
        }
    }
    // The files vector changes with the folder, so its model is reset here, before ViewChanged
    // reapplies the file selection.
    fileModel_->Reset();
}

void PlaylistEditorWindow::ApplyPlayList() {
    playModel_->Reset();
}

void PlaylistEditorWindow::ViewChanged() {
    // Returns on re-entry, and until the constructor has built the controller and the lists.
    if (applying_ || controller_ == nullptr || PlayListBox == nullptr) {
        return;
    }
    // Set for the whole copy, so the widgets' signals raised by it are not reported to the
    // controller.
    applying_ = true;
    const TPlaylistEditorView& v = controller_->View();
    setWindowTitle(Text(v.caption));
    // Comparing each serial with the last one shown means models, selections and the scroll
    // position are only touched when that part of the view changed.
    if (shownFolder_ != v.folderSerial) {
        shownFolder_ = v.folderSerial;
        ApplyFolders();
        ApplySelection(*FileListBox, v.fileSelected, v.fileCurrent);
    }
    if (shownList_ != v.listSerial) {
        shownList_ = v.listSerial;
        ApplyPlayList();
        ApplySelection(*PlayListBox, v.playSelected, v.playCurrent);
    }
    if (shownScroll_ != v.scrollSerial) {
        shownScroll_ = v.scrollSerial;
        // The top row is set only when the scroll serial changes, so the user's own scrolling is
        // otherwise left alone.
        PlayListBox->verticalScrollBar()->setValue(v.playTop);
    }
    AddButton->setEnabled(v.addEnabled);
    Button1->setEnabled(v.addAllEnabled);
    RemoveButton->setEnabled(v.removeEnabled);
    ClearButton->setEnabled(v.clearEnabled);
    RandomizeButton->setEnabled(v.randomizeEnabled);
    Button2->setEnabled(v.openEnabled);
    Button3->setEnabled(v.saveEnabled);
    Button4->setEnabled(v.appendEnabled);
    RadioButton1->setChecked(v.flavour == TPlaylistFlavour::LST);
    RadioButton2->setChecked(v.flavour == TPlaylistFlavour::M3U);
    RadioButton1->setEnabled(v.lstEnabled);
    RadioButton2->setEnabled(v.m3uEnabled);
    RzStatusPane1->setText(Text(v.leftPane));
    RzStatusPane2->setText(Text(v.rightPane));
    // The timer is started only when it is not running, since start would restart a running period
    // on every update.
    if (v.scrollTimerEnabled && !ScrollTimer.isActive()) {
        ScrollTimer.start();
    } else if (!v.scrollTimerEnabled) {
        ScrollTimer.stop();
    }
    applying_ = false;
}

void PlaylistEditorWindow::AutoScrollTick() {
    // The view names the list being dragged over; with none, the tick does nothing.
    EditorList* list = ListOf(controller_->View().dragList);
    if (list == nullptr) {
        return;
    }
    // The pointer and the list's geometry are both in the dialog's coordinates, since the lists
    // are the dialog's direct children.
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    const QRect r = list->geometry();
    const int rows = list->viewport()->height() / TPlaylistEditor::kRowHeight;
    QScrollBar* bar = list->verticalScrollBar();
    // AutoScrollTop gives the new top row from the pointer's place relative to the list, the
    // current top, the row count and the visible rows.
    const int top = AutoScrollTop(mouse.x(), mouse.y(), r.left(), r.top(), r.width(), r.height(),
                                  bar->value(), list->model()->rowCount(), rows);
    bar->setValue(top);
}

} // namespace tunefold::windows
