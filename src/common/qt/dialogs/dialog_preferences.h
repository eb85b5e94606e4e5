#pragma once

#include <QDialog>
#include <memory>

class DialogPreferencesPageInterface;
class ListWidgetOneColumn;
class PainterQtInterface;
class QAbstractButton;
class QDialogButtonBox;
class QIcon;
class QStackedWidget;

// The preferences: page icons on the left, the chosen page on the right, OK and Cancel below.
// OK saves every page, then accepts; Cancel, Escape and closing write nothing.
class DialogPreferences : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPreferences(QWidget* parent = nullptr);
    ~DialogPreferences() override;

    // Inserts the page and its list item at the same position (beyond the end appends).
    void AddPage(int position, DialogPreferencesPageInterface* page, QIcon const& icon, QString const& text);
    // Hands the painter to every page; the pages load once the painter has run a queued step.
    void SetPainter(PainterQtInterface* painter);
    void LoadAllPages();

    ListWidgetOneColumn* GetContents() const { return mpContents; }
    QStackedWidget* GetPages() const { return mpPages; }
    QDialogButtonBox* GetButtonBox() const { return mpButtonBox; }

public slots:
    // Resets every page to the stored state, then runs the dialog.
    int exec() override;
    void on_contents_currentRowChanged(int row);
    void on_buttonBox_clicked(QAbstractButton* button);
    // OK's path: every page saved once, in page order, then accepted. A page that cannot save is
    // reported and the dialog stays open.
    void SaveAllAndAccept();

private:
    void OnDpiChanged(int previousDpi);

    ListWidgetOneColumn* mpContents;
    QStackedWidget* mpPages;
    QDialogButtonBox* mpButtonBox;
    PainterQtInterface* mpPainter = nullptr;
};
