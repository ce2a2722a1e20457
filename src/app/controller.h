// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window flow of the program, in one place: which window opens, hides or
// unloads which, modally or not, and what the shared state holds on the way.
// The windows say what happened through their signals and expose what they
// show; they never reach each other. Each command of the table below is one
// handler in controller.cpp:
//
//   login "Entrar" found the account  -> user set, login unloaded, main shown
//   login "Olvido su Password?"       -> login hidden, recovery shown
//   login "Crear su Password"         -> creation shown, login hidden
//   creation or recovery unloads      -> the hidden login shown again (by any
//                                        way out, its close box included)
//   main "Agregar" (menu, tool bar)   -> new evaluation sheet, modal; each save
//                                        reloads the main list
//   main "Modificar"                  -> edit sheet, modal; then the list reloads
//                                        (also after a save refused because the
//                                        swimmer changed or went meanwhile)
//   main "Reevaluar" (menu, tool bar) -> re-test sheet of the remembered
//                                        swimmer, modal; its save reloads the
//                                        main list
//   main "Historial", a row's double  -> history window of the remembered
//   click                                swimmer, modeless, owned by main (it
//                                        unloads with it); at most one, shown
//                                        for the swimmer asked for last
//   main list reloaded (any cause,    -> the history window reads its swimmer
//   another computer's change too)       again, or unloads when the list no
//                                        longer has it (deleted here or
//                                        elsewhere)
//   history dated or deleted a test   -> the main list reloads (and with it
//                                        the history)
//   main "Buscar"                     -> find window, modeless, owned by main
//                                        (it unloads with it); a found row is
//                                        highlighted, none found the first row
//   main panel 2 double-click         -> account window, modal
//   main sign-out                     -> user and selection cleared, main
//                                        unloaded (closes the store), login
//                                        loaded afresh (opens it again)
//
// The rest belongs to the windows themselves: "Cerrar" on the login, "&Salir"
// and every "Cancel" unload their own window, and the program ends once an
// event has left no window loaded (Flow).
namespace Controller {

// Connects every window loaded from now on as it loads, whoever loads it: the
// start-up, another window's command or a test. Calling it again changes
// nothing.
void install();

} // namespace Controller
