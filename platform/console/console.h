/*
 * The standard handles, for the runtime's start (console/console.cpp).
 */
#ifndef QUOR_CONSOLE_CONSOLE_H
#define QUOR_CONSOLE_CONSOLE_H


namespace host {

/* Called once at start: a standard descriptor that is closed gets a close-on-exec
 * /dev/null in its place, so that no file, pipe or socket the layer opens later takes its
 * number (debug lines would land in it). GetStdHandle still reports it as closed, and the
 * programs elvet starts see it closed too. */
void hold_closed_std_streams();

} // namespace host

#endif /* QUOR_CONSOLE_CONSOLE_H */
