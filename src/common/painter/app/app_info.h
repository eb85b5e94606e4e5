#pragma once

#include <QDate>
#include <QSize>
#include <QString>

// What the program is called, which version it is, when it was built, where the maker's services
// live, and a few fixed names and sizes. Widget-free so that the framework, which writes the
// version into files and sets up canvases of the default size, can ask too.

QString app_name();
QString app_name_lower();
int app_version_major();
int app_version_minor();
int app_version_patch();
// "2.0.0"
QString app_version();
// 200
int app_version_number();
// The name, a blank and the major version: "Halvane 2".
QString app_title();
// The day the program was compiled.
QDate app_build_date();
// The compiler's date text ("Mar  8 2016") as a date; invalid for any other text.
QDate build_date_from_text(QString const& text);

// The maker's web server (scheme and host, no trailing slash). The general setting "website_url"
// replaces the built-in address when it holds an http or https address with a host, so tests
// and test installations can point the program at their own server.
QString website_url();
QString product_page_url();
QString app_interface_url();
QString gallery_default_config_url();
QString splash_url();
QString update_check_url();
QString upgrade_check_url();
QString feedback_url();

// The operating system the program was built for: 0 Windows, 1 macOS, 2 Linux.
int os_type();
// "win", "mac" or "lin" for 0, 1 and 2; empty for anything else.
QString os_name(int type);

QString app_logo_resource();
QString manual_file_name();
// A new canvas, and the artwork set up when opening a file fails.
QSize default_canvas_size();
// The canvas tried when a new or resized canvas cannot be allocated.
QSize fallback_canvas_size();
