// On the include path of the core library only, ahead of Qt's own headers:
// every Qt Widgets header includes this one first, so a core file that names
// a widget header fails to build here instead of reaching the interface.
#error "app/core must not use Qt Widgets: put widget code in app/ui and reach it through an interface"
