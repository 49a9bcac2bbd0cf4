#pragma once
// The rules of the web address field that need no window: when the go button is enabled,
// which key-ups open the address, the host name that Ctrl+Enter makes of a word, and which
// addresses may be handed to the desktop.

#include <QString>
#include <QUrl>

namespace pinleaf {

// The go button is enabled while the field holds 3 or more characters.
bool GoToEnabled(const QString& text);
// Enter opens the address when the field holds more than 2 characters.
bool EnterOpens(const QString& text);
// Ctrl+Enter on "example" stores "www.example.com".
QString WrapHostName(const QString& text);

// The completion's wait after a key-up in the field: 1500 ms, 3000 ms after Backspace or
// Delete. A new interval starts the wait again; the same interval, or a wait already
// running, does not.
struct CompletionWait {
    int interval;
    bool restart;  // (re)start the timer with `interval`; otherwise leave it running
};
CompletionWait CompletionWaitAfterKey(int key, bool running, int currentInterval);

// The schemes an address may have to be opened; any other (file:, javascript:, a program's
// own scheme…) could start a program on the machine of whoever clicks it.
inline constexpr const char* kOpenableSchemes[] = {"http", "https", "ftp", "mailto"};

// What opening an address gives.
struct AddressToOpen {
    // The address to hand to the desktop; invalid when there is none.
    QUrl url;
    // The scheme refused, lower case; empty unless the address was refused for its scheme.
    QString refusedScheme;
};

// The address `text` as it is to be opened. Surrounding white space is dropped. A text
// without a scheme ("example.org", "localhost:8080/x") is opened as http://. An address of
// another scheme than kOpenableSchemes is refused (refusedScheme says which). A text that
// makes no address (empty, unparsable, http:// with no host) gives neither: nothing opens
// and nothing is said, as when the desktop cannot open an address.
AddressToOpen OpenableAddress(const QString& text);

// The text of the error dialog for an address refused for its scheme.
QString RefusedSchemeText(const QString& scheme);

}  // namespace pinleaf
