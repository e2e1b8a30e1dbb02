#include "window/Status_line.h"

#include "window/talk_com.h"

#include <QFontMetrics>
#include <QLabel>

TStatus_line::TStatus_line(Tmain* Form) : QStatusBar(Form), Form_(Form) {
    setObjectName(QStringLiteral("Status_line"));
    setSizeGripEnabled(false);
    // One line of text whether or not any part is showing, so the design
    // area above never moves.
    setFixedHeight(fontMetrics().height() + 8);
    for (int I = 0; I < Part_count; ++I) {
        auto* Label = new QLabel(this);
        // Part texts can carry what the drive sent: never markup.
        Label->setTextFormat(Qt::PlainText);
        Label->setObjectName(QStringLiteral("Status_part_%1").arg(I));
        Label->hide();
        addWidget(Label, I == Part_count - 1 ? 1 : 0);
        Parts_[I] = Label;
    }
    connect(Form->Comm_Status, &vcl::Label::captionChanged, this, [this] { Show_link(); });
    connect(Form->Version_lab, &vcl::Label::captionChanged, this,
            [this](const QString& Text) { Set_part(Version, Text.trimmed()); });
    connect(Form->Error_lab, &vcl::Label::captionChanged, this,
            [this](const QString& Text) { Set_part(Read, Text.trimmed()); });
    // The version and read captions start as the design's placeholders:
    // only what the logic writes later is news to the operator.
    Show_link();
}

void TStatus_line::Set_part(Part Which, const QString& Text) {
    QLabel* Label = Parts_[Which];
    if (Label->text() != Text) Label->setText(Text);
    Label->setVisible(!Text.isEmpty());
}

QString TStatus_line::Part_text(Part Which) const {
    return Parts_[Which]->text();
}

void TStatus_line::Set_port(const QString& Port) {
    Port_ = Port;
    Show_link();
}

void TStatus_line::Show_link() {
    const QString State = Form_->Comm_Status->caption().trimmed();
    Set_part(Link, Port_.isEmpty() ? State : Port_ + QStringLiteral(": ") + State);
}
