/*
 * Builds the shared frame the preferences pages start from: it names the page, puts a group box in
 * it and returns that group's column.
 */
#include "common/qt/dialogs/dialog_preferences_page_interface.h"

#include <QGroupBox>
#include <QVBoxLayout>

QVBoxLayout* DialogPreferencesPageInterface::PageColumn(char const* name)
{
    setObjectName(name);
    setWindowTitle("Form");
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout");
    auto* main = new QGroupBox(this);
    main->setObjectName("groupMain");
    outer->addWidget(main);
    return new QVBoxLayout(main);
}
