# The responder on a socket of its own for the servers that pass to one, with the locale and
# time zone of its date line. It runs as nobody, on a socket only the web server's group may
# use (www-data: nginx, Apache, lighttpd and Caddy are in it), with room for 4,096 connections
# (its descriptor limit, raised first). -F 2 would start two processes on the socket.
ulimit -n 4112
LANG=de_DE.UTF-8 TZ=Europe/Berlin spawn-fcgi -n -u nobody -g nogroup -s /run/cgiclock.sock -M 0660 -U www-data -G www-data -- /usr/lib/cgi-bin/cgiclock
