#include "twaindsm/QtSourceUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace twaindsm {

namespace {

// The source's own window: its settings from the device's option
// descriptions, Scan and Cancel, and the progress of a running scan. Closing
// it is a cancel.
class TSourceWidget : public QWidget {
public:
    TSourceWidget(ISourceController& source, const QString& title) : source_(source) {
        setWindowTitle(title);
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
    void closeEvent(QCloseEvent* event) override {
        if (!cancelled_) {
            cancelled_ = true;
            source_.Cancel();
        }
        event->accept();
    }

private:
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
    bool cancelled_ = false;
};

class TQtWindow : public ISourceWindow {
public:
    TQtWindow(ISourceController& source, const std::string& title)
        : widget_(new TSourceWidget(source, QString::fromStdString(title))) {
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
    }
    ~TQtWindow() override { delete widget_; }

private:
    TSourceWidget* widget_;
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
