// The count of a run in the window's status bar: before each file and at the end of the run it
// shows how many of the run's files are handled. After a run it keeps that run's final count.
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "VeskC.h"

void TVesk1::CreateStatusBar1()
{
    StatusBar1 = statusBar();
    RunCount1 = new QLabel(StatusBar1);
    RunProgress1 = new QProgressBar(StatusBar1);
    RunProgress1->setTextVisible(false);
    // No taller than the count beside it, the status bar fits in the strip the design leaves
    // below the panel's controls, and the window keeps its designed size.
    RunProgress1->setMaximumHeight(StatusBar1->fontMetrics().height());
    // Hidden until the first run, yet holding its place: the status bar's height never changes.
    QSizePolicy policy = RunProgress1->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    RunProgress1->setSizePolicy(policy);
    RunProgress1->hide();
    StatusBar1->addWidget(RunCount1);
    StatusBar1->addWidget(RunProgress1, 1);
    // The panel, designed to fill the client area, ends above the status bar.
    Panel1->resize(Panel1->width(), height() - StatusBar1->sizeHint().height() - Panel1->y());
}

void TVesk1::BeginRunCount(int total)
{
    tally_ = TRunTally();
    runTotal_ = total;
    ShowRunCount();
}

void TVesk1::ShowRunCount()
{
    const int handled = tally_.HandledCount();
    RunCount1->setText(QStringLiteral("%1 / %2").arg(handled).arg(runTotal_));
    // A bar whose range is empty turns into a busy indicator; an empty run shows an empty bar.
    RunProgress1->setRange(0, std::max(runTotal_, 1));
    RunProgress1->setValue(handled);
    RunProgress1->show();
}
