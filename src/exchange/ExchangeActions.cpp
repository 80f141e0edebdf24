/*
 * Builds the window's exchange commands: six actions, each made by CommandItems::makeAction with
 * an object name, a caption and a tooltip, plus a small top-bar widget holding the two format
 * radio buttons. make returns the ExchangeActions struct by value, and the struct holds only
 * pointers. The format widget is parented to the window. Its CSV button is handed back through a
 * reference, so callers read the chosen format from csvChosen alone.
 */
#include "exchange/ExchangeActions.h"
#include "widgets/CommandItems.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

namespace {

// The format of the authors' export and import, XML unless chosen otherwise; white on the top bar.
QWidget *makeFormatChoice(QWidget *window, QRadioButton *&csv)
{
    auto *choice = new QWidget(window);
    auto *row = new QHBoxLayout(choice);
    // Zero margins let the row sit flush in the top bar.
    row->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("导出格式："), choice);
    caption->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
    // csv is an out-parameter: the caller's pointer is set here, and that is how
    // ExchangeActions::csvChosen gets its button.
    csv = new QRadioButton(QStringLiteral("CVS"), choice);
    csv->setObjectName(QStringLiteral("RadioButton1"));
    auto *xml = new QRadioButton(QStringLiteral("XML"), choice);
    xml->setObjectName(QStringLiteral("RadioButton2"));
    // Both radios share the widget as their parent, so Qt makes them exclusive; an unchecked CSV
    // button therefore means XML.
    xml->setChecked(true);
    csv->setToolTip(QStringLiteral("导出和导入作者资料用逗号分隔的文本文件"));
    xml->setToolTip(QStringLiteral("导出和导入作者资料用XML文件"));
    row->addWidget(caption);
    // Both buttons get the same white style and are added after the caption, giving the order
    // caption, CSV, XML.
    for (QRadioButton *radio : {csv, xml}) {
        radio->setStyleSheet(QStringLiteral("QRadioButton { color: white; }"));
        row->addWidget(radio);
    }
    return choice;
}

} // namespace

ExchangeActions ExchangeActions::make(QWidget *window)
{
    using CommandItems::makeAction;
    // Value-initialized so every pointer starts null until it is set.
    ExchangeActions actions{};
    actions.importAuthors =
        makeAction(window, "daoru", QStringLiteral("导入"), QStringLiteral("从所选格式的文件导入作者资料"));
    actions.exportAuthors = makeAction(window, "daochu", QStringLiteral("导出"),
                                       QStringLiteral("把作者资料导出为所选格式的文件"));
    actions.importAuthorWorkbook = makeAction(window, "daoexcl", QStringLiteral("导入数据"),
                                              QStringLiteral("从Excel工作簿导入作者资料"));
    actions.importCategories = makeAction(window, "daofenlei", QStringLiteral("导入分类"),
                                          QStringLiteral("从Excel工作簿导入图书分类"));
    actions.backup = makeAction(window, "beifen", QStringLiteral("备份"),
                                QStringLiteral("把整个数据库复制为备份文件Zendok.bak"));
    actions.restore = makeAction(window, "huifu", QStringLiteral("恢复备份"),
                                 QStringLiteral("用备份文件Zendok.bak替换现在的数据库"));
    actions.formatChoice = makeFormatChoice(window, actions.csvChosen);
    return actions;
}
