# Python's http.server runs CGI programs from the cgi-bin folder of the folder it serves, with
# its own environment: the locale is set where it is started. (A development server only.)
mkdir -p /srv/clock/cgi-bin && cp /usr/lib/cgi-bin/cgiclock /srv/clock/cgi-bin/
cd /srv/clock && LANG=de_DE.UTF-8 TZ=Europe/Berlin python3 -m http.server --cgi --bind 127.0.0.1 8080
