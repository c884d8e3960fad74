#pragma once
// The receiver of a portal request's Response signal (response code and
// results); Arrived is emitted once it has come.
#include <QObject>
#include <QVariantMap>

namespace plat {

class TPortalResponse final : public QObject {
    Q_OBJECT
public:
    bool Answered() const { return answered_; }
    // 0: done; 1: cancelled by the user; 2: ended otherwise.
    uint Code() const { return code_; }
    const QVariantMap& Results() const { return results_; }

signals:
    void Arrived();

public slots:
    void Response(uint code, const QVariantMap& results) {
        if (answered_) return;
        answered_ = true;
        code_ = code;
        results_ = results;
        emit Arrived();
    }

private:
    bool answered_ = false;
    uint code_ = 2;
    QVariantMap results_;
};

} // namespace plat
