/*
 * Turns the IDialogs calls into Qt message boxes and a QFileDialog. The message boxes map flag
 * bits onto an icon and either Yes/No or OK buttons, and they normalise line breaks before
 * display. The save dialog is driven by the parsed filter pairs: ParseFilter yields the entries,
 * ExtensionFor gives each entry's default suffix, and a filterSelected handler keeps the chosen
 * index and suffix in step while the dialog runs. Besides the owner, lastFolder_ is the state
 * carried from one save dialog to the next.
 */
#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>

#include <filesystem>

namespace plat {

namespace {
// Line breaks of the system's texts come as LF CR, CR LF or lone CR; a label
// shows a carriage return as a box, so each break becomes one line feed.
QString DisplayText(const std::string& text) {
    QString out;
    const QString in = QString::fromStdString(text);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        if (c == u'\n' || c == u'\r') {
            out += u'\n';
            // A break is skipped only when the next character is the other break character. For
            // example, "a\r\n\r\nb" becomes "a\n\nb", while "\n\n" stays two line feeds because
            // the next character equals c.
            if (i + 1 < in.size() && in[i + 1] != c && (in[i + 1] == u'\n' || in[i + 1] == u'\r'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString PicturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Falls back to the home folder when the Pictures location is empty or is not an existing
    // directory.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}
} // namespace

// The simple message and error boxes carry the program's name, as the
// platform's application title.
static QString ProgramTitle(QWidget* owner) {
    // With an owner, the title follows that window's current title even while it is hidden;
    // Parent() alone drops hidden owners.
    return owner ? owner->windowTitle() : QStringLiteral("Korvalet");
}

QWidget* TQtDialogs::Parent() const {
    return owner_ && owner_->isVisible() ? owner_ : nullptr;
}

int TQtDialogs::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    QMessageBox box(Parent());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(DisplayText(text));
    box.setTextFormat(Qt::PlainText);
    // The 0xF0 bits pick the icon; any other value there leaves the box without one.
    switch (flags & 0xF0) {
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    // The low four bits pick the buttons; every value other than MB_YESNO gives a plain OK box.
    if ((flags & 0xF) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((flags & MB_DEFBUTTON2) ? QMessageBox::No : QMessageBox::Yes);
        // No Escape answer exists among Yes and No; closing the box counts as No.
        box.setEscapeButton(QMessageBox::No);
        // Escape and the close button both end with No, so only an explicit Yes gives IDYES.
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    // The OK box reports IDOK however it was closed.
    return IDOK;
}

void TQtDialogs::ShowMessage(const std::string& text) {
    QMessageBox box(Parent());
    box.setWindowTitle(ProgramTitle(owner_));
    box.setText(DisplayText(text));
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void TQtDialogs::ShowError(const std::string& message) {
    QMessageBox box(Parent());
    box.setWindowTitle(ProgramTitle(owner_));
    box.setIcon(QMessageBox::Critical);
    box.setText(DisplayText(message));
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

std::vector<std::pair<std::string, std::string>>
TQtDialogs::ParseFilter(const std::string& filter) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = filter.find('|', start);
        // When bar is npos, substr takes the rest of the string, so the last field is always
        // pushed, even if it is empty.
        fields.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // Fields are paired two by two. "Text|*.txt|All|*.*" gives (Text,*.txt) and (All,*.*); "a|b|c"
    // drops c; an empty filter is one empty field and gives no pairs.
    for (size_t i = 0; i + 1 < fields.size(); i += 2)
        pairs.emplace_back(fields[i], fields[i + 1]);
    return pairs;
}

std::string TQtDialogs::ExtensionFor(const std::string& pattern, const std::string& defaultExt) {
    size_t start = 0;
    // Pieces are split at ';' or space, and the '<=' lets the last piece, which ends at size(), be
    // examined. For example, "*.jpg;*.jpeg" yields "jpg"; "*.*" fails the wildcard test at
    // position 2; and "" gives one empty piece, so both of the last two fall back to defaultExt.
    while (start <= pattern.size()) {
        size_t end = pattern.find_first_of("; ", start);
        if (end == std::string::npos) end = pattern.size();
        const std::string one = pattern.substr(start, end - start);
        // Only a plain "*.ext" qualifies: "img*.png" lacks the prefix, and "*.p?g" holds a
        // wildcard after it.
        if (one.size() > 2 && one.compare(0, 2, "*.") == 0 &&
            one.find_first_of("*?[", 2) == std::string::npos)
            return one.substr(2);
        // Steps past the separator; after the last piece, start becomes size()+1 and the loop
        // ends.
        start = end + 1;
    }
    return defaultExt;
}

TSaveDialogResult TQtDialogs::RunSaveDialog(const TSaveDialogRequest& request) {
    const auto pairs = ParseFilter(request.Filter);
    // Qt takes the patterns from the last parenthesised group of a filter and,
    // with the details hidden, shows what stands before it: the description
    // appears exactly as given.
    QStringList filters;
    for (const auto& [description, pattern] : pairs) {
        QString patterns = QString::fromStdString(pattern);
        // Semicolon lists become the space-separated lists Qt reads, so "*.png;*.bmp" under
        // "Pictures" becomes "Pictures (*.png *.bmp)".
        patterns.replace(u';', u' ');
        // An empty or blank pattern becomes "*", so the entry still matches every file.
        if (patterns.trimmed().isEmpty()) patterns = QStringLiteral("*");
        filters << QString::fromStdString(description) + QStringLiteral(" (") + patterns +
                       QStringLiteral(")");
    }

    QFileDialog dialog(Parent());
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);

    // The request's folder wins, and the last accepted folder is used only when the request names
    // none; a folder that no longer exists falls through to PicturesFolder().
    std::string folder = request.InitialDir.empty() ? lastFolder_ : request.InitialDir;
    dialog.setDirectory(folder.empty() || !QFileInfo(QString::fromStdString(folder)).isDir()
                            ? PicturesFolder()
                            : QString::fromStdString(folder));

    // An index outside the pairs gives an empty pattern, so ExtensionFor returns the request's
    // default extension.
    auto suffixFor = [&](int index) {
        const std::string& pattern =
            index >= 0 && index < int(pairs.size()) ? pairs[index].second : std::string();
        return QString::fromStdString(ExtensionFor(pattern, request.DefaultExt));
    };
    // FilterIndex counts from 1, so with three entries a FilterIndex of 2 gives chosen 1, while 0
    // or 5 gives the first entry.
    int chosen = request.FilterIndex >= 1 && request.FilterIndex <= filters.size()
                     ? request.FilterIndex - 1
                     : 0;
    // selectNameFilter is called only when there is an entry to index.
    if (!filters.isEmpty()) dialog.selectNameFilter(filters[chosen]);
    // Without pairs, the request's default extension applies directly.
    dialog.setDefaultSuffix(pairs.empty() ? QString::fromStdString(request.DefaultExt)
                                          : suffixFor(chosen));
    // Which entry is chosen: the entry list's position (texts may repeat, and
    // Qt reports the shown text, which lacks the hidden pattern part).
    const QComboBox* entryList = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto chosenEntry = [&]() -> int {
        // The combo is found by Qt's internal object name; if it is missing or its count differs,
        // matching falls back to the shown text, compared with the full filter or the trimmed
        // description.
        if (entryList && entryList->count() == filters.size()) return entryList->currentIndex();
        const QString shown = dialog.selectedNameFilter();
        for (qsizetype i = 0; i < filters.size(); ++i)
            if (shown == filters[i] || shown == QString::fromStdString(pairs[i].first).trimmed())
                return int(i);
        return -1;
    };
    // Each switch of entry updates chosen and the suffix while the dialog runs; a text that
    // matches no entry leaves both unchanged.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString&) {
        const int index = chosenEntry();
        if (index >= 0) {
            chosen = index;
            dialog.setDefaultSuffix(suffixFor(index));
        }
    });
    if (!request.FileName.empty()) {
        const QString proposed = QString::fromStdString(request.FileName);
        dialog.selectFile(proposed);
        // Once the dialog is up, the name without its extension is selected:
        // typing replaces it, and the extension stays to match the entry.
        if (auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            const QString shown = QFileInfo(proposed).fileName();
            const qsizetype dot = shown.lastIndexOf(u'.');
            // Queued, so the selection runs once exec() has the dialog up and its event loop
            // turning.
            QMetaObject::invokeMethod(
                nameField,
                [nameField, shown, dot] {
                    // If the field no longer holds the proposed name, for instance because the
                    // user has already typed, it is left alone.
                    if (nameField->text() != shown) return;
                    nameField->setFocus();
                    // For "scan.png", dot is 4 and "scan" is selected; for ".profile" (dot 0) or
                    // "scan" (dot -1), the whole name is selected.
                    nameField->setSelection(0, int(dot > 0 ? dot : shown.size()));
                },
                Qt::QueuedConnection);
        }
    }

    TSaveDialogResult result;
    // On cancel, or when no file came back, the result is returned as constructed.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return result;
    // The entry is read again after exec, since an entry chosen at the start may never have fired
    // filterSelected.
    const int selected = chosenEntry();
    if (selected >= 0) chosen = selected;
    result.Accepted = true;
    result.FileName = dialog.selectedFiles().first().toStdString();
    // The result goes back to counting from 1; 0 means there were no entries.
    result.FilterIndex = filters.isEmpty() ? 0 : chosen + 1;
    // Remembered for the next call whose request gives no InitialDir.
    lastFolder_ = std::filesystem::path(result.FileName).parent_path().string();
    return result;
}

} // namespace plat
