#pragma once
#include <QObject>
#include <QWidget>
#include <functional>

struct ExchangeActions;
class FDConnection;
class FDQuery;

// The window's author export and import (导出, 导入) and its workbook imports (导入数据, 导入分类).
// Each checks the account's right, asks for the file, calls the same core function that the tests
// and the benchmark call, and shows how it went. An import runs on a worker thread behind the
// progress window, which can cancel it (nothing of it is stored then); the call returns when it has
// ended. A child of the window it serves (importExportCommands).
class ImportExportCommands : public QObject {
    Q_OBJECT
public:
    // What the window tells and is told.
    struct Window {
        QWidget *widget;                                // owner of the progress window
        std::function<void(const char *)> requireRight; // throws DataError naming a missing right
        std::function<bool()> csvChosen;                // the format buttons: comma-separated text, else XML
        std::function<void()> authorsImported;          // the author list, when on screen, shows the new rows
        std::function<void()> categoriesImported;       // the tree shows the new categories
    };

    // `work` is the shared query the exports and the text imports run on, on `connection`.
    ImportExportCommands(FDConnection &connection, FDQuery &work, Window window, QObject *parent);

    // Runs the commands by their actions of the window.
    void connectActions(const ExchangeActions &actions);

    void exportAuthors();                // daochu
    void importAuthors();                // daoru
    void importAuthorsFromWorkbook();    // daoexcl
    void importCategoriesFromWorkbook(); // daofenlei

private:
    enum class Table { Authors, Categories };
    void importWorkbook(Table table);

    FDConnection &m_connection;
    FDQuery &m_work;
    Window m_window;
};
