select top 1 * from log
select l.normid, count(l.id) as 查询次数, sum(l.querytime) as 总时间, avg(l.querytime) as 平均时间 from log l left join account a on a.id = l.accountid where l.exectime >= #2015-03-25# and l.exectime < #2015-03-26# group by l.normid order by sum(l.querytime) desc
select * from log where normid = 1 order by exectime
select top 5 a.account, year(l.exectime), format(l.exectime, 'yyyy-mm-dd hh:nn') from log l left join account a on a.id = l.accountid
select mid(squery, 2, 3), left(squery, 1), right(squery, 2), instr(1, squery, 'e'), len(squery) from log
select dateadd('m', 1, exectime), datediff('d', exectime, now()), dateserial(2015, 13, 1), weekday(exectime) from log
select nz(normid, 0), cstr(querytime), clng(rowssent), val(squery), int(querytime), sgn(locktime) from log
select * from (select top 3 id from log order by id desc) t where t.id in (select top 1 id from log)
select squery from log where squery like '%中%' escape '!' ; -- end
