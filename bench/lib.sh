# shellcheck shell=bash
# What the benchmark scripts share; sourced by them, never run on its own.

# A TCP port on 127.0.0.1 that is free at the moment.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# A quarter of the processors, the unit of the PIN=1 layouts; fails with
# fewer than 4.
pin_quarter() {
  local cpus
  cpus=$(nproc)
  ((cpus >= 4)) || { echo "PIN=1 needs 4 processors or more" >&2; return 1; }
  echo $((cpus / 4))
}

# Writes DIR/NAME.conf, the configuration of an nginx that keeps its logs,
# temporary files and pid file under DIR, runs WORKERS worker processes,
# answers one request per connection and has HTTP as the rest of its http
# block.
nginx_conf() {
  local dir=$1 name=$2 workers=$3 http=$4
  mkdir -p "$dir/logs" "$dir/tmp"
  cat >"$dir/$name.conf" <<CONF
worker_processes $workers;
error_log $dir/logs/error.log;
pid $dir/$name.pid;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $dir/tmp;
  proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp;
  scgi_temp_path $dir/tmp;
$http
}
CONF
}
