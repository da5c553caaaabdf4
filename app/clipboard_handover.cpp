// The clipboard hand-over over its own X connection: the program's clipboard is served by Qt's
// connection on the window thread while this one waits for the manager's answer, so the window
// thread's event loop runs during the wait (user input excluded).
#include "app/clipboard_handover.h"

#include <xcb/xcb.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lg {
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct Freer {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freer>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t SelectionOwner(xcb_connection_t* connection, xcb_atom_t selection) {
  const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr));
  return reply ? reply->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// True once the manager's SelectionNotify for requestor has arrived (whatever its answer: a
// manager that refuses has still finished with us).
bool ManagerAnswered(xcb_connection_t* connection, xcb_window_t requestor) {
  bool answered = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
        reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor == requestor) {
      answered = true;
    }
    std::free(event);
  }
  return answered;
}

}  // namespace

bool HandClipboardToManager(std::chrono::milliseconds limit) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr || !clipboard->ownsClipboard()) return false;

  int screenNumber = 0;
  const Connection connection(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(connection.get()) != 0) return false;
  xcb_connection_t* x = connection.get();
  const xcb_atom_t manager = Atom(x, "CLIPBOARD_MANAGER");
  const xcb_atom_t saveTargets = Atom(x, "SAVE_TARGETS");
  const xcb_atom_t property = Atom(x, "LINKGRAB_SAVE_TARGETS");
  if (manager == XCB_ATOM_NONE || SelectionOwner(x, manager) == XCB_WINDOW_NONE) return false;

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return false;
  const xcb_window_t requestor = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, requestor, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  // No property value: the manager saves every target the clipboard offers.
  xcb_delete_property(x, requestor, property);
  xcb_convert_selection(x, requestor, manager, saveTargets, property, XCB_CURRENT_TIME);
  xcb_flush(x);

  // The manager now asks Qt's connection for the clipboard's targets and contents, which the
  // window thread serves while this loop runs.
  QEventLoop loop;
  bool answered = false;
  QSocketNotifier notifier(xcb_get_file_descriptor(x), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
    if (xcb_connection_has_error(x) != 0) {
      loop.quit();
    } else if (ManagerAnswered(x, requestor)) {
      answered = true;
      loop.quit();
    }
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  if (!ManagerAnswered(x, requestor)) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  } else {
    answered = true;
  }
  xcb_destroy_window(x, requestor);
  xcb_flush(x);
  return answered;
}

}  // namespace lg
