# The responder on a socket of its own for the servers that pass to one, with the locale and
# time zone of its date line; -F 2 would start two processes on the socket.
LANG=de_DE.UTF-8 TZ=Europe/Berlin spawn-fcgi -n -s /run/cgiclock.sock -M 0666 -- /usr/lib/cgi-bin/cgiclock
