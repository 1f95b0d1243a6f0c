# busybox httpd runs CGI programs from the cgi-bin folder of its home, with its own environment:
# the locale is set where it is started. It gives root up for www-data once it has its port.
mkdir -p /srv/clock/cgi-bin && cp /usr/lib/cgi-bin/cgiclock /srv/clock/cgi-bin/
LANG=de_DE.UTF-8 TZ=Europe/Berlin busybox httpd -f -u www-data:www-data -p 8080 -h /srv/clock
