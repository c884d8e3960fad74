#include "twaindsm/QtSourceUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace twaindsm {

namespace {

// Where the last settings of every device are kept: one group a device
// (its product name) in the user's configuration folder.
QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/korvalet/scanners.ini");
}

// The window the source's window belongs to: the program's active one, else
// its one visible top-level window.
QWidget* ProgramWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) return w;
    return nullptr;
}

// The source's own window: its settings from the device's option
// descriptions (set first to the values last scanned with on this device),
// Scan and Cancel, and the progress of a running scan. Closing it (Escape,
// the window's close button) is a cancel.
class TSourceWidget : public QWidget {
public:
    TSourceWidget(ISourceController& source, const QString& title, QWidget* parent)
        : QWidget(parent, parent ? Qt::Dialog : Qt::Window), source_(source), device_(title) {
        setWindowTitle(title);
        RestoreSettings();
        auto* layout = new QVBoxLayout(this);
        form_ = new QWidget(this);
        layout->addWidget(form_);
        progress_ = new QProgressBar(this);
        progress_->setRange(0, 1000);
        progress_->setTextVisible(false);
        progress_->hide();
        layout->addWidget(progress_);
        auto* buttons = new QHBoxLayout;
        scan_ = new QPushButton(QStringLiteral("Scan"), this);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        buttons->addStretch();
        buttons->addWidget(scan_);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        connect(scan_, &QPushButton::clicked, this, [this] {
            SaveSettings();
            source_.Scan();
            Poll();
        });
        connect(cancel, &QPushButton::clicked, this, [this] {
            cancelled_ = true;
            hide();
            source_.Cancel();
        });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Poll(); });
        timer->start(100);
        Rebuild();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (!cancelled_) {
            cancelled_ = true;
            source_.Cancel();
        }
        event->accept();
    }

private:
    // The device's options set to the values kept for it, in the window's
    // order (source, mode and resolution first: they change what the others
    // may take). A value the device no longer takes is left as it is.
    void RestoreSettings() {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.beginGroup(device_);
        for (const TOptionView& option : source_.Options()) {
            const QString key = QString::fromStdString(option.name);
            if (option.setByProgram || !settings.contains(key)) continue;
            const std::string value = settings.value(key).toString().toStdString();
            if (value == option.current) continue;
            // Looked up again: an earlier option may have changed this one.
            for (const TOptionView& now : source_.Options())
                if (now.name == option.name) source_.SetOption(now.index, value);
        }
    }
    void SaveSettings() {
        const QString file = SettingsFile();
        QDir().mkpath(QFileInfo(file).path());
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup(device_);
        for (const TOptionView& option : source_.Options())
            settings.setValue(QString::fromStdString(option.name),
                              QString::fromStdString(option.current));
        settings.endGroup();
        settings.sync();
    }

    void Poll() {
        const int progress = source_.Progress();
        const bool busy = progress >= 0;
        progress_->setVisible(busy);
        if (busy) progress_->setValue(progress);
        scan_->setEnabled(!busy);
        form_->setEnabled(!busy);
    }

    void Rebuild() {
        delete form_->layout();
        for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->deleteLater();
        auto* form = new QFormLayout(form_);
        for (const TOptionView& option : source_.Options()) {
            const int index = option.index;
            QWidget* editor;
            if (!option.choices.empty()) {
                auto* combo = new QComboBox(form_);
                for (const std::string& c : option.choices)
                    combo->addItem(QString::fromStdString(c));
                combo->setCurrentText(QString::fromStdString(option.current));
                connect(combo, &QComboBox::textActivated, this,
                        [this, index](const QString& text) { Apply(index, text.toStdString()); });
                editor = combo;
            } else {
                auto* spin = new QDoubleSpinBox(form_);
                spin->setRange(option.minimum, option.maximum);
                spin->setSingleStep(option.step > 0 ? option.step : 1);
                spin->setDecimals(option.step > 0 && option.step < 1 ? 2 : 0);
                spin->setValue(QString::fromStdString(option.current).toDouble());
                connect(spin, &QDoubleSpinBox::editingFinished, this, [this, index, spin] {
                    Apply(index, QString::number(spin->value()).toStdString());
                });
                editor = spin;
            }
            form->addRow(QString::fromStdString(option.title), editor);
        }
    }

    void Apply(int index, const std::string& value) {
        // The device may change other options with this one; then every
        // editor is built anew from the descriptions.
        if (source_.SetOption(index, value)) QTimer::singleShot(0, this, [this] { Rebuild(); });
    }

    ISourceController& source_;
    QWidget* form_;
    QProgressBar* progress_;
    QPushButton* scan_;
    QString device_;
    bool cancelled_ = false;
};

class TQtWindow : public ISourceWindow {
public:
    TQtWindow(ISourceController& source, const std::string& title)
        // Over the program's window (transient for it), not somewhere behind.
        : widget_(new TSourceWidget(source, QString::fromStdString(title), ProgramWindow())) {
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
    }
    ~TQtWindow() override { delete widget_.data(); }

private:
    QPointer<TSourceWidget> widget_; // its parent window may go first
};

class TQtUi : public ISourceUi {
public:
    int SelectSource(const std::vector<std::string>& names, int current) override {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Select Source"));
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Sources:"), &dialog));
        auto* list = new QListWidget(&dialog);
        for (const std::string& name : names)
            list->addItem(QString::fromStdString(name));
        list->setCurrentRow(current >= 0 && current < int(names.size()) ? current : 0);
        layout->addWidget(list);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Select"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted) return -1;
        return list->currentRow();
    }
    std::unique_ptr<ISourceWindow> OpenSourceWindow(ISourceController& source,
                                                    const std::string& title) override {
        return std::make_unique<TQtWindow>(source, title);
    }
};

} // namespace

std::unique_ptr<ISourceUi> MakeQtUiIfRunning() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<TQtUi>();
}

} // namespace twaindsm
