# A responder on TCP port 9000 of its host, for a pool behind a load balancer: spawn-fcgi makes
# the socket and multiwatch keeps two responders on it, starting one again whenever one ends (a
# failed request ends its responder with 217): --retry and --timeout so that it never gives up
# (by default it does after three ends within ten seconds), and TERM for the responders when
# multiwatch itself is stopped: Debian 13's multiwatch delivers it as named, Debian 12's passes
# it on as QUIT, which stops a responder as gracefully as TERM does. They run as nobody, with room for 4,096
# connections each (the descriptor limit, raised first).
ulimit -n 4112
LANG=de_DE.UTF-8 TZ=Europe/Berlin spawn-fcgi -n -u nobody -g nogroup -a 0.0.0.0 -p 9000 -- /usr/bin/multiwatch -f 2 --retry=1000000 --timeout=1000 --signal=TERM -- /usr/lib/cgi-bin/cgiclock
